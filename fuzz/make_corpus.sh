#!/usr/bin/env bash
# Writes the seed corpus of check_table_fuzzer (see the input layout at the
# top of check_table_fuzzer.cc): one small input per kind of table.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$out"

byte() { printf '\\x%02x' $(($1 & 255)); }
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
le64() { le32 $(($1 & 4294967295)); le32 $((($1 >> 32) & 4294967295)); }

# control MODE ANSWERS FAULT NTH OTHER PADDING PADBYTE [DATA_END]
control() {
  byte "$1"; byte "$2"; byte "$3"; byte "$4"; byte "$5"
  le16 "$6"; byte "$7"; le64 $(( ${8:-0} << 2 ))
}
# header VERSION COUNT HEADER_LENGTH RECORD_LENGTH FLAGS [BYTES]: the first
# BYTES (32) bytes of a header.
header() {
  local h
  h=$(byte "$1"; byte 0; byte 0; byte 0; le32 "$2"; le16 "$3"; le16 "$4"
      for _ in $(seq 12 27); do byte 0; done
      byte "$5"; byte 0; byte 0; byte 0)
  printf '%b' "$h" | head -c "${6:-32}" | od -An -v -tx1 |
    tr -s ' \n' ' ' | sed 's/ *$//; s/ /\\x/g'
}
seed() { printf '%b' "$2" > "$out/$1"; }

none=255
seed worked_example   "$(control 32 0 $none 0 0 1139 32)$(header 3 100 161 10 0)"
seed relink_yes       "$(control 36 0 $none 0 0 50 65)$(header 48 5 65 10 0)"
seed relink_no_to_all "$(control 36 3 $none 0 0 50 65)$(header 48 1 65 10 2)"
seed unlink_ro_report "$(control 35 0 $none 0 0 200 66)$(header 245 3 65 10 1)"
seed invalid_version  "$(control 0 0 $none 0 0 10 0)$(header 139 9 65 10 1)"
seed empty            "$(control 0 0 $none 0 0 0 0)"
seed short_twenty     "$(control 4 0 $none 0 0 0 0)$(header 3 0 0 1 0 20)"
seed twenty_nine      "$(control 0 0 $none 0 0 0 0)$(header 3 29 0 1 27 29)"
seed negative_count   "$(control 32 0 $none 0 0 60 67)$(header 3 0 300 10 0)"
seed write_fault      "$(control 32 0 6 0 0 100 68)$(header 3 1 65 10 1)"
seed short_writes     "$(control 32 0 7 0 0 100 68)$(header 3 1 65 10 1)"
seed read_fault       "$(control 32 0 5 1 0 100 68)$(header 3 1 65 10 1)"
seed grown_meanwhile  "$(control 32 0 $none 0 1 100 69)$(header 3 1 65 10 0)"
seed deleted_at_open  "$(control 32 0 $none 0 3 100 69)$(header 3 1 65 10 0)"
seed index_unknown    "$(control 48 0 $none 0 0 100 70)$(header 3 1 65 10 1)"
seed five_gib         "$(control 0 0 $none 0 0 0 0 $((5 << 30)))$(header 3 7 65 1 0)"
