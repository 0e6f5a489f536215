# The small tree of tables the README's pictures show. Sourced by the
# screenshot scripts:  make_sample_tree DIR [--with-index]
# With --with-index, an index lies beside Stock/ITEMS.DBF whose flag does
# not say so, and a run puts the re-link question for it.

# table FILE VERSION COUNT RECORDS FLAGS: a header of 65 bytes claiming COUNT
# records of 10 bytes, RECORDS records of data, and the end-of-file marker.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
  $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
table() {
  local file="$1" version="$2" count="$3" records="$4" flags="$5"
  mkdir -p "$(dirname "$file")"
  {
    printf "\\x$version\\x7c\\x01\\x0f$(le32 "$count")\\x41\\x00\\x0a\\x00"
    printf '\x00%.0s' {1..16}
    printf "\\x$flags\\x00\\x00\\x00"
    printf ' %.0s' {1..33}
    head -c $((records * 10)) /dev/zero | tr '\0' ' '
    printf '\x1a'
  } > "$file"
}

make_sample_tree() {
  local data="$1"
  table "$data/ACCOUNTS.DBF" 03 12 12 00
  table "$data/Budget.dbf" 03 40 38 00
  table "$data/Sales/CUSTOMER.DBF" 30 7 7 00
  table "$data/Sales/ORDERS.DBF" 03 118 120 00
  table "$data/Sales/invoices.dbf" f5 9 9 01
  table "$data/Sales/Archive/ORD2019.DBF" 03 500 497 00
  table "$data/Sales/Archive/notes.dbf" 8b 3 3 00
  table "$data/Stock/ITEMS.DBF" 03 25 25 00
  table "$data/Stock/PRICES.DBF" 03 0 64 01
  table "$data/Stock/SUPPLIER.DBF" 03 17 17 00
  if [[ "${2:-}" == --with-index ]]; then
    printf 'index' > "$data/Stock/ITEMS.CDX"
  fi
}
