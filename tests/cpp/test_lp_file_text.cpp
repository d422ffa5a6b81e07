#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "error/io_error.hpp"
#include "error/model_error.hpp"
#include "mps_file_util.hpp"
#include "translate/lp/file_text.hpp"
#include "util/page_memory.hpp"
#include "translate/text_file.hpp"

namespace qvm {
namespace {

using translate::lp::LpFileText;
using translate_test::MpsFile;

// What reading a file gives: its text, or the kind and text of the error.
template <typename Read>
std::string outcome(Read read) {
  try {
    return "text " + read();
  } catch (const IoError& e) {
    return std::string("io error: ") + e.what();
  } catch (const ModelError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + ": " + e.what();
  }
}

std::string read_mapped(const std::string& path) { return std::string(LpFileText(path).view()); }

// Files around the page size and the size of one read, and larger ones,
// read to the same text (or the same error) as the whole-text reader.
TEST(LpFileText, ReadsAsTheWholeTextReader) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"x", " + ", "\n", "\xc3\xa9", "\xe2\x82\xac", "7", "\\"};
  const std::size_t sizes[] = {0, 1, 4095, 4096, 4097, 65535, 65536, 65537, 131072, 200003, (1u << 20) + 3};
  for (const std::size_t size : sizes) {
    for (const bool valid : {true, false}) {
      std::string text;
      while (text.size() < size) text += pieces[rng() % std::size(pieces)];
      text.resize(size);  // may cut a character: not UTF-8 then
      if (!valid && size > 0) text[rng() % size] = '\xff';
      const MpsFile file(text);
      EXPECT_EQ(outcome([&] { return read_mapped(file.path()); }),
                outcome([&] { return translate::read_text_file(file.path()); }))
          << size;
    }
  }
  // No file, a directory, and a file whose size is not known ahead (it
  // reads from an empty start).
  const std::string others[] = {"/nonexistent/qvm_lp_file_text", std::filesystem::temp_directory_path().string(),
                                "/proc/self/cmdline"};
  for (const std::string& path : others) {
    EXPECT_EQ(outcome([&] { return read_mapped(path); }), outcome([&] { return translate::read_text_file(path); }))
        << path;
  }
}

// Making pages present ahead leaves what is written in them alone, for
// buffers at any offset in a page and of any size.
TEST(LpFileText, PagesMadePresentKeepTheirContent) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const std::size_t size = 1 + rng() % (3u << 20);
    const std::size_t offset = rng() % 64;
    std::vector<char> memory(size + offset);
    char* buffer = memory.data() + offset;
    for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<char>(i * 31 + round);
    PresentAhead ahead;
    for (std::size_t used = 0; used <= size; used += 1 + rng() % (size / 4 + 1)) {
      ahead.reach(buffer, size, used);
      make_room_present(buffer, size, used, 1 + rng() % (size / 2 + 1));
    }
    make_present_within(buffer, size);
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(buffer[i], static_cast<char>(i * 31 + round)) << size << " " << offset << " " << i;
    }
  }
}

}  // namespace
}  // namespace qvm
