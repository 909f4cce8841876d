// cobalune-bench-screen: watches the X screen for a block of one colour, so the benchmark knows
// when the login form is on screen.
//   cobalune-bench-screen RRGGBB MIN_PIXELS INTERVAL_MS
// Commands on stdin, one a line:
//   arm    looks at the screen until at least MIN_PIXELS pixels of the colour are on it (pixels
//          sampled on a 4 x 4 grid, each standing for 16), then prints "seen SECONDS"; it looks
//          whenever the X server reports that something was drawn (the DAMAGE extension), so
//          the moment is that of the drawing, not of the next poll, and every INTERVAL_MS
//          besides
//   clear  polls until fewer than MIN_PIXELS are left, then prints "clear SECONDS"
//   count  prints "count N", the colour's pixels on screen now
// SECONDS on CLOCK_MONOTONIC. The program ends when stdin closes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kStep = 4;

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class ScreenReader {
 public:
  bool Open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_ || !XShmQueryExtension(display_)) return false;
    const int number = DefaultScreen(display_);
    root_ = RootWindow(display_, number);
    width_ = DisplayWidth(display_, number);
    height_ = DisplayHeight(display_, number);
    image_ =
        XShmCreateImage(display_, DefaultVisual(display_, number), DefaultDepth(display_, number),
                        ZPixmap, nullptr, &shm_, width_, height_);
    if (!image_ || image_->bits_per_pixel != 32) return false;
    shm_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return false;
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    const bool attached = XShmAttach(display_, &shm_);
    XSync(display_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    // Drawing anywhere on the screen (the root window and every window on it) is reported.
    int event_base = 0, error_base = 0;
    if (XDamageQueryExtension(display_, &event_base, &error_base)) {
      damage_event_ = event_base + XDamageNotify;
      damage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
      XFlush(display_);
    }
    return attached;
  }

  int ConnectionFd() const { return ConnectionNumber(display_); }

  // Whether something was drawn since the last call; reads the X server's reports.
  bool DrawnSince() {
    bool drawn = false;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == damage_event_) drawn = true;
    }
    if (drawn) XDamageSubtract(display_, damage_, None, None);
    return drawn;
  }

  // Pixels of the colour, counted on the sampling grid and scaled back up.
  long Count(uint32_t rgb) {
    if (!XShmGetImage(display_, root_, image_, 0, 0, AllPlanes)) return -1;
    long found = 0;
    for (int y = kStep / 2; y < height_; y += kStep) {
      const auto* row = reinterpret_cast<const uint32_t*>(
          image_->data + static_cast<long>(y) * image_->bytes_per_line);
      for (int x = kStep / 2; x < width_; x += kStep)
        if ((row[x] & 0xFFFFFF) == rgb) ++found;
    }
    return found * kStep * kStep;
  }

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  int width_ = 0;
  int height_ = 0;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  Damage damage_ = 0;
  int damage_event_ = -1;
};

enum class Goal { Idle, Appear, Vanish };

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "Usage: %s RRGGBB MIN_PIXELS INTERVAL_MS\n", argv[0]);
    return 2;
  }
  const auto rgb = static_cast<uint32_t>(strtoul(argv[1], nullptr, 16));
  const long min_pixels = strtol(argv[2], nullptr, 10);
  const int interval_ms = atoi(argv[3]);
  ScreenReader screen;
  if (!screen.Open()) {
    fprintf(stderr, "cobalune-bench-screen: cannot read the X screen (DISPLAY, MIT-SHM)\n");
    return 1;
  }

  Goal goal = Goal::Idle;
  std::string pending;
  for (;;) {
    // A report of drawing already in Xlib's queue (read with the last answers) means: look now.
    bool drawn = goal != Goal::Idle && screen.DrawnSince();
    if (!drawn) {
      pollfd fds[2] = {{0, POLLIN, 0}, {screen.ConnectionFd(), POLLIN, 0}};
      poll(fds, 2, goal == Goal::Idle ? -1 : interval_ms);
      if (fds[1].revents & POLLIN) drawn = screen.DrawnSince();  // read even when nobody waits
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        char buffer[256];
        const ssize_t length = read(0, buffer, sizeof(buffer));
        if (length <= 0) return 0;
        pending.append(buffer, static_cast<size_t>(length));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
          const std::string command = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (command == "arm") {
            goal = Goal::Appear;
          } else if (command == "clear") {
            goal = Goal::Vanish;
          } else if (command == "count") {
            printf("count %ld\n", screen.Count(rgb));
            fflush(stdout);
          }
        }
      }
    }
    if (goal == Goal::Idle) continue;
    const double grabbed = MonotonicSeconds();  // the screen as it was from this moment
    const long count = screen.Count(rgb);
    const bool seen = count >= min_pixels;
    if ((goal == Goal::Appear && seen) || (goal == Goal::Vanish && !seen)) {
      printf("%s %.6f\n", goal == Goal::Appear ? "seen" : "clear", grabbed);
      fflush(stdout);
      goal = Goal::Idle;
    }
  }
}
