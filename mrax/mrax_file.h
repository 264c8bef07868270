// An open file that closes itself.
#pragma once

#include <cstdio>
#include <memory>

namespace MRAX {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File open_file(const char* path, const char* mode) { return File(std::fopen(path, mode)); }

}  // namespace MRAX
