// tokenquill's key loading: the input is the key file (an anonymous in-memory file, reached by its
// /proc path, so no input touches the disk) from which a token's signature is made.

#include "FuzzSupport.h"

#include "signature.h"

#include <openssl/err.h>

#include <string>

#include <sys/mman.h>
#include <unistd.h>

int Fuzz::TestOneInput(const uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("key.p8", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Fuzz::Require(fd >= 0 && ::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == ssize_t(size),
                  "the key file is written");
    const signature::Result result = signature::Sign("eyJhbGciOiJFUzI1NiJ9", "e30", path);
    Fuzz::Require(result.Ok() != result.text.empty(), "a signature comes with success only");
    // OpenSSL keeps the errors of a failed signing in the thread's queue; one run of tokenquill ends
    // there, here the next input would find them and the leak check would count them as kept.
    ERR_clear_error();
    return 0;
}
