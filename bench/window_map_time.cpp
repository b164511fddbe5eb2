// Launch to mapped: starts a program on the X display of $DISPLAY (a dedicated Xvfb, so
// that the first top-level window mapped is the program's) and prints how long it took from
// the fork to the server's MapNotify, and the processor time the program used until then
// (it is killed at once after the map, so that its exit is not measured).
//   window_map_time [--timeout SECONDS] PROGRAM [ARGS...]
// Prints one line: wall_ms=<ms> cpu_ms=<ms>. Exits 1 when no window appears in time.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int Usage() {
  std::fputs("usage: window_map_time [--timeout SECONDS] PROGRAM [ARGS...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  double timeoutMs = 30000;
  if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
    timeoutMs = std::atof(argv[2]) * 1000;
    first = 3;
  }
  if (first >= argc) return Usage();

  // A busy server can refuse a connection for a moment: a few tries before giving up.
  xcb_connection_t* x = nullptr;
  int error = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    x = xcb_connect(nullptr, nullptr);
    error = xcb_connection_has_error(x);
    if (error == 0) break;
    xcb_disconnect(x);
    usleep(100000);
  }
  if (error != 0) {
    std::fprintf(stderr, "window_map_time: cannot open the display (xcb error %d)\n", error);
    return 2;
  }
  // Every window mapped as a child of the root: the program's top-level windows.
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  if (xcb_generic_error_t* error = xcb_request_check(x, cookie)) {
    std::free(error);
    std::fputs("window_map_time: cannot watch the root window\n", stderr);
    return 2;
  }

  const double start = NowMs();
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(argv[first], argv + first);
    std::perror(argv[first]);
    _exit(127);
  }

  double mapped = -1;
  pollfd pfd{xcb_get_file_descriptor(x), POLLIN, 0};
  while (mapped < 0) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
      if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY && map->override_redirect == 0) mapped = NowMs();
      std::free(event);
      if (mapped >= 0) break;
    }
    if (mapped >= 0) break;
    const double left = start + timeoutMs - NowMs();
    if (left <= 0 || xcb_connection_has_error(x) != 0) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "window_map_time: %s ended without a window\n", argv[first]);
      xcb_disconnect(x);
      return 1;
    }
    poll(&pfd, 1, left < 50 ? static_cast<int>(left) + 1 : 50);
  }
  kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  xcb_disconnect(x);
  if (mapped < 0) {
    std::fprintf(stderr, "window_map_time: no window of %s within %.0f s\n", argv[first], timeoutMs / 1000);
    return 1;
  }
  const double cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
                       (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
  std::printf("wall_ms=%.1f cpu_ms=%.1f\n", mapped - start, cpuMs);
  return 0;
}
