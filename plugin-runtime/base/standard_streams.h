// standard_streams: descriptors 0, 1 and 2 made sure to be open, before the
// program opens any file of its own.
//
//   int main(int argc, char** argv) {
//     if (!base::OpenClosedStandardStreams()) return 2;
//     ...
//   }
//
// A process may be started with a standard stream closed (background jobs
// often close standard output and error). The next file opened would then
// take that number, and every log line or message meant for the stream would
// land in the file, a configuration file for instance.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace dral::base {

// Opens /dev/null on each of descriptors 0 to 2 that is closed. False when
// that cannot be done; the process should then stop before it opens anything.
inline bool OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd`, as the ones below it are open by now.
    // Inherited by children, as standard streams are.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace dral::base
