// Upload throughput: pages of a given size uploaded to the local Quarn stand-in over HTTPS,
// with as many in flight as a job from the window allows, and the CPU our client side spends
// per upload.
//
// usage: upload_bench [uploads (default 300)] [page KB (default 60)] [in flight (default 5)]

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devserver/CollectionCatalog.h"
#include "devserver/DevService.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Task.h"
#include "support/LocalTlsServer.h"
#include "upload/AsyncUploader.h"

using namespace quarn;

namespace {

// Adds user and system time, so kernel work done for the process, such as socket calls, counts
// too. The total only grows, and the cost of a stretch of work is the difference between two
// readings.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Adds whole paragraphs while one more still fits, keeping 16 bytes back for the 14 of the closing
// tags, so a page comes out slightly under the size asked for: 61440 bytes gives 864 paragraphs
// and 61418 bytes. The two-byte é makes the page more than plain ASCII.
std::string page_of(std::size_t bytes) {
  std::string page = "<!doctype html><html><head><title>bench</title></head><body>";
  const std::string paragraph =
      "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, caf\xC3\xA9.</p>\n";
  while (page.size() + paragraph.size() + 16 < bytes) page += paragraph;
  page += "</body></html>";
  return page;
}

// Takes its arguments by reference, so the caller must keep them alive until the coroutine ends;
// main does so by running the loop to completion.
runtime::Awaitable<void> upload_all(runtime::EventLoop& loop, upload::AsyncUploader& uploader,
                                    const std::string& page, int count) {
  uploader.open(loop);
  std::vector<runtime::Task<upload::UploadResult>> uploads;
  uploads.reserve(static_cast<std::size_t>(count));
  // Spawns every upload before awaiting any. The loop sets no limit of its own; that is left to
  // the in_flight figure main gives the uploader.
  for (int i = 0; i < count; ++i) {
    uploads.push_back(runtime::spawn(
        loop, uploader.upload_html("https://site.example/docs/page-" + std::to_string(i) + ".html",
                                   page)));
  }
  // Results are dropped because main reads the totals from the uploader's own statistics. Each
  // task is joined before close, so no upload is still running then.
  for (auto& upload : uploads) (void)co_await upload.join();
  uploader.close();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 300;
  const std::size_t page_kb = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 60;
  const int in_flight = argc > 3 ? std::atoi(argv[3]) : 5;
  // atoi gives 0 for text that is not a number, so "abc" is refused here as well.
  if (count <= 0 || page_kb == 0 || in_flight <= 0) {
    std::fprintf(stderr, "usage: upload_bench [uploads] [page KB] [in flight]\n");
    return 2;
  }

  // The process id keeps runs at the same time out of each other's data.
  const auto data =
      std::filesystem::temp_directory_path() / ("quarn-upload-bench-" + std::to_string(::getpid()));
  test_support::LocalTlsServer server;
  devserver::DevService service(
      devserver::DevServiceSettings{"bench-token", data, devserver::CollectionCatalog::sample_owner,
                                    devserver::RequestLog::Off},
      devserver::CollectionCatalog::samples());
  service.install(server.server());
  server.start();

  upload::UploaderOptions options;
  options.base_url = server.url("");
  options.http.ca_file = server.ca_file();
  upload::AsyncUploader uploader("bench-token", "ns-eng-001", "Engineering Handbook", in_flight,
                                 options);
  // No line sink: the figures are what this run is for, not a line per upload.
  const std::string page = page_of(page_kb * 1024);

  // The loop runs on this thread, so the thread figure leaves out the server's other threads while
  // the process figure includes them. The page is built beforehand to keep its cost out of both.
  const double thread_cpu_before = cpu_seconds(RUSAGE_THREAD);
  const double process_cpu_before = cpu_seconds(RUSAGE_SELF);
  const double started = runtime::now();
  runtime::EventLoop loop;
  loop.run_until_complete(upload_all(loop, uploader, page, count));
  const double elapsed = runtime::now() - started;
  const double thread_cpu = cpu_seconds(RUSAGE_THREAD) - thread_cpu_before;
  const double process_cpu = cpu_seconds(RUSAGE_SELF) - process_cpu_before;

  server.stop();
  // With an error_code, a failed removal does not throw and lose the figures.
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);

  const auto& stats = uploader.upload_stats();
  std::printf("uploads: %lld attempted, %lld successful, %lld failed\n", stats.total_attempted,
              stats.successful, stats.failed);
  std::printf("page size: %zu bytes, in flight: %d\n", page.size(), in_flight);
  std::printf("elapsed: %.3f s\n", elapsed);
  // MB here means 1e6 bytes: 300 pages of 61418 bytes in 2 s give 150.0 uploads/s and 9.2 MB/s.
  std::printf("throughput: %.1f uploads/s, %.1f MB/s\n", count / elapsed,
              static_cast<double>(page.size()) * count / elapsed / 1e6);
  std::printf("client CPU (job thread): %.3f ms per upload\n", thread_cpu * 1000.0 / count);
  std::printf("process CPU (client and in-process server): %.3f ms per upload\n",
              process_cpu * 1000.0 / count);
  return stats.successful == count ? 0 : 1;
}
