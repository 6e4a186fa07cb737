// quarn-devserver: a local Quarn-compatible service for development runs of the indexer.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devserver/CollectionCatalog.h"
#include "devserver/DevServerArguments.h"
#include "devserver/DevServerError.h"
#include "devserver/DevService.h"
#include "devserver/DevTlsServer.h"

using namespace quarn::devserver;

namespace {

// Serves until Ctrl-C or SIGTERM; returns the exit status. One function on purpose: the two
// servers, the portal listener and the stopper thread share locals whose order of start-up and
// tear-down matters, and reading it top to bottom shows that order.
int serve(const DevServerArguments& arguments) {
  std::error_code error;
  std::filesystem::create_directories(arguments.data_directory, error);
  if (error) throw DevServerError("cannot create " + arguments.data_directory.string());
  const auto ca_file = std::filesystem::absolute(arguments.data_directory / "ca.pem");

  CollectionCatalog catalog = arguments.collections_file
                                  ? CollectionCatalog::load(*arguments.collections_file)
                                  : CollectionCatalog::samples();
  DevService service(DevServiceSettings{.token = arguments.token,
                                        .data_directory = arguments.data_directory,
                                        .max_request_bytes = arguments.max_body_bytes},
                     std::move(catalog));

  // Ctrl-C and SIGTERM end the server cleanly: a thread waits for them, since stopping the
  // server is not something a signal handler may do.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  DevTlsServer tls(ca_file);
  service.install(tls.server());
  const int port = tls.bind(arguments.port);
  const std::string base = "https://127.0.0.1:" + std::to_string(port);

  // The sign-in pages are served over plain HTTP as well, on a port of their own: the visible
  // browser of a sign-in cannot be told to trust the authority made above.
  httplib::Server portal;
  service.install_portal(portal);
  const int portal_port = portal.bind_to_any_port("127.0.0.1");
  if (portal_port <= 0) throw DevServerError("cannot bind the sign-in pages' port");
  std::thread portal_listener([&] { portal.listen_after_bind(); });
  // A stop before the listener runs would be lost, so the server is up before anything stops.
  while (!portal.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string home = "http://127.0.0.1:" + std::to_string(portal_port) + "/";

  std::printf("Quarn dev server listening on %s (sign-in pages on %s)\n", base.c_str(),
              home.c_str());
  std::printf("port=%d\n", port);
  std::printf("QUARN_BASE_URL=%s\nQUARN_HOME_URL=%s\nQUARN_CA_BUNDLE=%s\n", base.c_str(),
              home.c_str(), ca_file.c_str());
  std::fflush(stdout);

  std::thread stopper([&] {
    int received = 0;
    sigwait(&stop_signals, &received);
    tls.stop();
    portal.stop();
  });
  tls.listen();
  portal.stop();
  portal_listener.join();
  // The server may also stop by itself (a failed listen): wake the stopper then.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  std::printf("stopped after %lld uploads\n", service.uploads());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    auto arguments = DevServerArguments::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.help) {
      std::fputs(DevServerArguments::usage, stdout);
      return 0;
    }
    return serve(arguments);
  } catch (const DevServerError& error) {
    std::fprintf(stderr, "quarn-devserver: %s\n%s", error.what(), DevServerArguments::usage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quarn-devserver: %s\n", error.what());
    return 1;
  }
}
