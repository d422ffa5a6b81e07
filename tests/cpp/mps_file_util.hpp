// A temporary file holding a given text, removed with the object.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace qvm::translate_test {

class MpsFile {
 public:
  explicit MpsFile(std::string_view text) {
    // The counter is shared by all instances, so files made in one process get distinct names, and
    // the process id keeps concurrent test runs apart.
    static std::atomic<int> counter{0};
    path_ = (std::filesystem::temp_directory_path() /
             ("qvm_mps_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".mps"))
                .string();
    // The stream closes when the constructor ends, so the text is written out before path() is
    // handed to a reader.
    std::ofstream out(path_, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  MpsFile(const MpsFile&) = delete;
  MpsFile& operator=(const MpsFile&) = delete;
  ~MpsFile() {
    // Removal errors are discarded, so the destructor does not throw even when the file is already
    // gone.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qvm::translate_test
