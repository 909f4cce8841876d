// The header picture's JPEG decoder: any bytes give a picture of the size it claims or a
// cobalune::Exception, never a crash, a leak or a read outside the data.
//
// libjpeg comes from the system and is not instrumented, so AddressSanitizer does not see its
// own reads. The input is therefore placed right before an inaccessible page: a read past its end
// faults whoever makes it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "Errors.h"
#include "FuzzCheck.h"
#include "JpegImage.h"

namespace {

class GuardedCopy {
 public:
  GuardedCopy(const uint8_t* data, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (size + page - 1) / page;
    length_ = (pages + 1) * page;
    void* mapping =
        mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    FUZZ_CHECK(mapping != MAP_FAILED);
    base_ = static_cast<uint8_t*>(mapping);
    FUZZ_CHECK(mprotect(base_ + pages * page, page, PROT_NONE) == 0);
    data_ = base_ + pages * page - size;
    if (size) std::memcpy(data_, data, size);
  }
  ~GuardedCopy() { munmap(base_, length_); }
  GuardedCopy(const GuardedCopy&) = delete;
  GuardedCopy& operator=(const GuardedCopy&) = delete;

  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GuardedCopy copy(data, size);
  try {
    const cobalune::DecodedImage image = cobalune::DecodeJpeg(copy.data(), size);
    FUZZ_CHECK(image.width > 0 && image.height > 0);
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    FUZZ_CHECK(pixels <= cobalune::kMaxJpegPixels);
    FUZZ_CHECK(image.rgb.size() == pixels * 3);
  } catch (const cobalune::Exception&) {
    // Not a picture the program can show: the caller reports it.
  }
  return 0;
}
