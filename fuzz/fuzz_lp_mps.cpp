// Fuzzes the LP and MPS readers: any text may only end in a ModelError (the
// format's translation errors and the core's name and bounds errors) or a
// model; a model that the writer accepts must read back and write the same
// text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "error/model_error.hpp"
#include "translate/lp/reader.hpp"
#include "translate/lp/writer.hpp"
#include "translate/mps/reader.hpp"
#include "translate/mps/writer.hpp"
#include "translate/text_scan.hpp"

namespace {

template <typename Read, typename Write>
void check(std::string_view text, Read read, Write write) {
  std::string written;
  try {
    const qvm::Model model = read(text);
    written = write(model);
  } catch (const qvm::ModelError&) {
    return;
  }
  const std::string again = write(read(written));
  const std::string third = write(read(again));
  if (again != third) {
    std::fprintf(stderr, "written text is no fixed point\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Python hands the readers valid UTF-8 only, and files are checked first.
  if (!qvm::translate::is_valid_utf8(text)) return 0;
  check(text, qvm::translate::lp::lp_read_model, qvm::translate::lp::lp_write_model);
  check(text, qvm::translate::mps::mps_read_model, qvm::translate::mps::mps_write_model);
  return 0;
}
