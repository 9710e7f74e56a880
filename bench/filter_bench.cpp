// SPDX-License-Identifier: Apache-2.0
// Benchmarks of the filter's hot paths on A4 pages at 300 dpi: the line
// encoder, the gray conversion, the band sender and the blank page test.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "printjob/makegray.h"
#include "printjob/output.h"
#include "printjob/pwgpage.h"
#include "printjob/rasterwrite.h"
#include "samples/pagegen.h"

using namespace qx::printjob;

namespace {

// Times four steps of the print path on generated pages, with Google Benchmark choosing the number
// of iterations. Each benchmark takes its page kind from argument 0 and fetches the page from one
// shared cache before its timed loop, so that generating it is not measured. After the loop it
// reports a label and a byte count. Only the sender benchmark reads argument 1, gray or colour, so
// it needs the argument list that gives two values.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// Fills a page on its first request. The vector is never resized, so a returned reference stays
// valid through later calls; a kind whose value is 5 or more would index past it.
const pagegen::Page& CachedPage(pagegen::Kind kind) {
  static std::vector<pagegen::Page> pages(5);
  auto& page = pages[static_cast<int>(kind)];
  if (page.rgb.empty()) page = pagegen::Generate(kind, kWidth, kHeight, 7);
  return page;
}

pagegen::Kind KindOf(const benchmark::State& state) {
  return static_cast<pagegen::Kind>(state.range(0));
}

void Label(benchmark::State& state, std::size_t bytesPerIteration, const char* prefix = "") {
  // Indexed by the kind's number, so the order must follow the values of pagegen::Kind.
  static const char* kNames[] = {"text", "chart", "photo", "noise", "white"};
  state.SetLabel(std::string(prefix) + kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerIteration));
}

// Encodes every line of a page, as colour lines.
void BM_RasterWrite(benchmark::State& state) {
  const auto& page = CachedPage(KindOf(state));
  RasterEncoder encoder{};
  encoder.nLineBytes = kWidth * 3;
  encoder.nLineCount = 1;
  encoder.nPixelBytes = 3;
  for (auto _ : state) {
    long total = 0;
    for (int y = 0; y < kHeight; ++y) total += raster_write(&encoder, &page.rgb[std::size_t(y) * kWidth * 3]);
    // Gives the sum a use, so that the compiler cannot drop the calls as unread work.
    benchmark::DoNotOptimize(total);
  }
  Label(state, page.rgb.size());
}

void BM_MakeGray(benchmark::State& state) {
  const auto& page = CachedPage(KindOf(state));
  std::vector<unsigned char> gray(kWidth);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) makegray(gray.data(), &page.rgb[std::size_t(y) * kWidth * 3], kWidth);
    benchmark::DoNotOptimize(gray.data());
  }
  Label(state, page.rgb.size());
}

void BM_BlankTest(benchmark::State& state) {
  const auto& page = CachedPage(KindOf(state));
  for (auto _ : state) benchmark::DoNotOptimize(IsWhitePage(page.rgb.data(), page.rgb.size()));
  Label(state, page.rgb.size());
}

// The whole line sender for one page, output to /dev/null through the
// filter's output buffer.
void BM_SendBand(benchmark::State& state) {
  const auto& page = CachedPage(KindOf(state));
  const bool gray = state.range(1) != 0;
  PjpInfo job{};
  job.nRasterWidth = kWidth;
  job.nRasterHeight = kHeight;
  job.nBytesPerLine = kWidth * 3;
  job.nColorMode = gray ? 0 : 1;
  int devnull = ::open("/dev/null", O_WRONLY);
  FdOutputDevice device(devnull);
  Output out(device);
  PageLineSender sender;
  const auto never = [] { return false; };
  for (auto _ : state) {
    sender.Send(out, job, page.rgb.data(), false, never);
    // Flushed inside the loop, so that output still buffered is counted with the page that made
    // it.
    out.Flush();
  }
  ::close(devnull);
  // Counts the RGB input in gray runs too, so that both modes' rates compare.
  Label(state, page.rgb.size(), gray ? "gray " : "colour ");
}

void Kinds(benchmark::internal::Benchmark* b) {
  for (auto kind : {pagegen::Kind::kText, pagegen::Kind::kPhoto, pagegen::Kind::kNoise,
                    pagegen::Kind::kWhite}) {
    b->Arg(static_cast<int>(kind));
  }
}

void KindsAndModes(benchmark::internal::Benchmark* b) {
  for (auto kind : {pagegen::Kind::kText, pagegen::Kind::kPhoto, pagegen::Kind::kNoise,
                    pagegen::Kind::kWhite}) {
    // Colour first, then gray: four kinds in two modes make eight runs.
    b->Args({static_cast<int>(kind), 0});
    b->Args({static_cast<int>(kind), 1});
  }
}

}  // namespace

BENCHMARK(BM_RasterWrite)->Apply(Kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeGray)->Apply(Kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlankTest)->Apply(Kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendBand)->Apply(KindsAndModes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
