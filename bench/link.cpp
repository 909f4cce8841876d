// cobalune-bench-link: a network link with a delay, between this network namespace and another,
// for an office's round trip to the site (this kernel has no netem).
//   cobalune-bench-link NETNS_PATH NAME ONE_WAY_MS
// Makes a TUN device NAME here and one of the same name in the namespace of NETNS_PATH (as
// /run/netns/X), and carries every packet from one to the other ONE_WAY_MS after it came, both
// ways: a round trip over the link takes twice that. Prints "ready" once both devices exist (the
// caller sets their addresses and brings them up) and ends when stdin closes. Needs root.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

struct Packet {
  long long due_ns;
  std::vector<char> bytes;
};

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int OpenTun(const char* name) {
  const int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &request) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads every packet waiting on from into the queue, each due delay_ns from now.
void Take(int from, std::deque<Packet>& queue, long long delay_ns) {
  char buffer[65536];
  for (;;) {
    const ssize_t length = read(from, buffer, sizeof buffer);
    if (length <= 0) return;
    queue.push_back({NowNs() + delay_ns, std::vector<char>(buffer, buffer + length)});
  }
}

// Writes the packets that are due; a constant delay keeps the queue in order.
void Deliver(int to, std::deque<Packet>& queue, long long now_ns) {
  while (!queue.empty() && queue.front().due_ns <= now_ns) {
    // A full device drops the packet, as a real link would.
    if (write(to, queue.front().bytes.data(), queue.front().bytes.size()) < 0 && errno != EAGAIN) {
      perror("cobalune-bench-link: write");
    }
    queue.pop_front();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "Usage: %s NETNS_PATH NAME ONE_WAY_MS\n", argv[0]);
    return 2;
  }
  const long long delay_ns = static_cast<long long>(atof(argv[3]) * 1e6);
  const int here = OpenTun(argv[2]);
  const int netns = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (here < 0 || netns < 0 || setns(netns, CLONE_NEWNET) < 0) {
    perror("cobalune-bench-link");
    return 1;
  }
  // The device belongs to the namespace it is made in; the file stays ours wherever we are.
  const int there = OpenTun(argv[2]);
  if (there < 0) {
    perror("cobalune-bench-link");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);

  std::deque<Packet> to_there, to_here;
  pollfd fds[3] = {{here, POLLIN, 0}, {there, POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    long long wait_ns = -1;
    for (const auto* queue : {&to_there, &to_here}) {
      if (queue->empty()) continue;
      const long long left = std::max(0LL, queue->front().due_ns - NowNs());
      if (wait_ns < 0 || left < wait_ns) wait_ns = left;
    }
    timespec timeout{static_cast<time_t>(wait_ns / 1000000000LL), wait_ns % 1000000000LL};
    if (ppoll(fds, 3, wait_ns < 0 ? nullptr : &timeout, nullptr) < 0 && errno != EINTR) {
      perror("cobalune-bench-link: ppoll");
      return 1;
    }
    if (fds[2].revents) {
      char byte;
      if (read(0, &byte, 1) <= 0) return 0;
    }
    if (fds[0].revents & POLLIN) Take(here, to_there, delay_ns);
    if (fds[1].revents & POLLIN) Take(there, to_here, delay_ns);
    const long long now = NowNs();
    Deliver(there, to_there, now);
    Deliver(here, to_here, now);
  }
}
