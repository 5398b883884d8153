// gadgetfs front end. The control file (named after the controller) takes
// the device's descriptors in one write; the kernel answers the standard
// requests itself and reports the rest as events. SET_CONFIGURATION is
// reported too and held until we acknowledge it, so the endpoints are
// configured before the host can use them.
#include <dirent.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "descriptors.h"
#include "frontend.h"

namespace tamrak::gadget {
namespace {

// Endpoint file names as the controller driver names them: dummy_hcd and the
// common device controllers of boards call these two ep2out-bulk and
// ep6in-bulk (or plain ep2out / ep6in).
const char* const kOutNames[] = {"ep2out-bulk", "ep2out", "ep2"};
const char* const kInNames[] = {"ep6in-bulk", "ep6in", "ep6"};

struct Endpoints {
  int out = -1;
  int in = -1;
};

int openEndpoint(const std::string& dir, const char* const* names, size_t count, uint8_t address) {
  for (size_t i = 0; i < count; ++i) {
    const std::string path = dir + "/" + names[i];
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // A file closed a moment ago is busy until its last queued transfer,
    // ended by the reset or disconnect before this, has been collected.
    for (int t = 0; fd < 0 && errno == EBUSY && t < 100; ++t) {
      ::usleep(10000);
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) continue;
    // Tag 1, then the full-speed and the high-speed endpoint descriptor.
    Bytes cfg;
    appendLe32(cfg, 1);
    const Bytes fs = bulkEndpoint(address, Speed::Full);
    const Bytes hs = bulkEndpoint(address, Speed::High);
    cfg.insert(cfg.end(), fs.begin(), fs.end());
    cfg.insert(cfg.end(), hs.begin(), hs.end());
    if (::write(fd, cfg.data(), cfg.size()) != static_cast<ssize_t>(cfg.size())) {
      std::fprintf(stderr, "tamrak-gadget: configuring %s: %s\n", path.c_str(), std::strerror(errno));
      ::close(fd);
      return -1;
    }
    return fd;
  }
  std::fprintf(stderr, "tamrak-gadget: no endpoint file for 0x%02x in %s\n", address, dir.c_str());
  return -1;
}

void closeEndpoints(Streamer& streamer, Endpoints& eps) {
  streamer.detach();
  if (eps.out >= 0) ::close(eps.out);
  if (eps.in >= 0) ::close(eps.in);
  eps = Endpoints{};
}

bool openEndpoints(const std::string& dir, Streamer& streamer, Endpoints& eps) {
  closeEndpoints(streamer, eps);
  eps.out = openEndpoint(dir, kOutNames, std::size(kOutNames), 0x02);
  eps.in = openEndpoint(dir, kInNames, std::size(kInNames), 0x86);
  if (eps.out < 0 || eps.in < 0) {
    closeEndpoints(streamer, eps);
    return false;
  }
  streamer.attach(eps.out, eps.in);
  return true;
}

bool mounted(const std::string& dir) {
  struct stat a {
  }, b{};
  if (::stat(dir.c_str(), &a) != 0) return false;
  if (::stat((dir + "/..").c_str(), &b) != 0) return false;
  return a.st_dev != b.st_dev;
}

// gadgetfs names its control file after the controller's gadget (for
// dummy_hcd "dummy_udc", not "dummy_udc.0"); every other file is an endpoint.
std::string controlFile(const std::string& dir) {
  std::string found = dir + "/(none)";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name.rfind("ep", 0) == 0) continue;
      found = dir + "/" + name;
    }
    ::closedir(d);
  }
  return found;
}

}  // namespace

int runGadgetfs(const FrontendOptions& options, Streamer& streamer, const std::atomic<bool>& stop) {
  const std::string& dir = options.mountPoint;
  ::mkdir(dir.c_str(), 0755);
  if (!mounted(dir) && ::mount("gadgetfs", dir.c_str(), "gadgetfs", 0, nullptr) != 0) {
    std::fprintf(stderr, "tamrak-gadget: mount gadgetfs on %s: %s (is the gadgetfs module loaded?)\n",
                 dir.c_str(), std::strerror(errno));
    return 1;
  }
  const std::string ep0 = controlFile(dir);
  const int fd = ::open(ep0.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "tamrak-gadget: open %s: %s (gadgetfs serves only the first free controller)\n",
                 ep0.c_str(), std::strerror(errno));
    return 1;
  }
  // Tag 0, full-speed configuration, high-speed configuration, device.
  Bytes all;
  appendLe32(all, 0);
  for (const Bytes& part : {configuration(Speed::Full), configuration(Speed::High), deviceDescriptor()})
    all.insert(all.end(), part.begin(), part.end());
  if (::write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) {
    std::fprintf(stderr, "tamrak-gadget: writing descriptors to %s: %s\n", ep0.c_str(), std::strerror(errno));
    ::close(fd);
    return 1;
  }
  if (options.verbose) std::fprintf(stderr, "tamrak-gadget: gadgetfs device on %s\n", options.udc.c_str());

  Endpoints eps;
  int status = 0;
  usb_gadgetfs_event events[8];
  while (!stop) {
    const ssize_t n = ::read(fd, events, sizeof events);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      std::fprintf(stderr, "tamrak-gadget: reading %s: %s\n", ep0.c_str(), std::strerror(errno));
      status = 1;
      break;
    }
    for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; ++i) {
      const usb_gadgetfs_event& e = events[i];
      switch (e.type) {
        case GADGETFS_CONNECT:
          if (options.verbose) std::fprintf(stderr, "tamrak-gadget: connected\n");
          break;
        case GADGETFS_DISCONNECT:
          if (options.verbose) std::fprintf(stderr, "tamrak-gadget: disconnected\n");
          closeEndpoints(streamer, eps);
          break;
        case GADGETFS_SETUP: {
          const usb_ctrlrequest& r = e.u.setup;
          const bool standard = (r.bRequestType & USB_TYPE_MASK) == USB_TYPE_STANDARD;
          bool ok = false;
          if (standard && r.bRequest == USB_REQ_SET_CONFIGURATION) {
            if (options.verbose) std::fprintf(stderr, "tamrak-gadget: configuration %u\n", r.wValue);
            if (r.wValue == kConfigurationValue) {
              ok = openEndpoints(dir, streamer, eps);
            } else {
              closeEndpoints(streamer, eps);
              ok = true;
            }
          } else if (standard && r.bRequest == USB_REQ_SET_INTERFACE) {
            ok = r.wValue == 0;  // interface 0 has only alternate setting 0
          }
          if (ok) {
            // Status stage of a request without data: a read of zero bytes.
            if (::read(fd, nullptr, 0) < 0 && options.verbose) std::perror("tamrak-gadget: ack");
          } else {
            // Stall: transfer in the wrong direction.
            if (r.bRequestType & USB_DIR_IN) {
              [[maybe_unused]] ssize_t ignored = ::read(fd, nullptr, 0);
            } else {
              [[maybe_unused]] ssize_t ignored = ::write(fd, nullptr, 0);
            }
          }
          break;
        }
        default:
          break;
      }
    }
  }
  // Unregistering the gadget (closing ep0) disables the endpoints, which
  // ends every transfer still queued; the streamer collects them.
  closeEndpoints(streamer, eps);
  ::close(fd);  // the host sees the device unplugged
  return status;
}

}  // namespace tamrak::gadget
