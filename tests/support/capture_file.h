#ifndef VORLUND_TESTS_SUPPORT_CAPTURE_FILE_H_
#define VORLUND_TESTS_SUPPORT_CAPTURE_FILE_H_

// A temporary stream standing in for standard output or error (or a
// terminal), read back as text.

#include <cstdio>
#include <string>

namespace vorlund::testing {

class CaptureFile {
 public:
  CaptureFile() : file_(std::tmpfile()) {}
  ~CaptureFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  std::FILE* get() { return file_; }

  std::string Text() {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_CAPTURE_FILE_H_
