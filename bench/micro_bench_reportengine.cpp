// Micro-benchmarks of the report engine's per-row work: fitting one piece of
// a long note into the notes box, and drawing one detail line into a PDF;
// and of reading a definition, whose time must grow with its size alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "core/text.h"
#include "reportengine/definition/definition.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_engine.h"
#include "reportengine/text/font.h"
#include "reportengine/text/text_fit.h"

namespace {

using qm::reportengine::Font;
using qm::reportengine::TextStyle;

// The notes field of the expense report's detail line.
constexpr int32_t kNotesWidthTwips = 3810;
constexpr int32_t kLineHeightTwips = 230;
constexpr double kDetailSize = 8.5;

// As long as the longest generated notes: four lines of the notes field.
const qm::Text kLongNote =
    u"Tenant reported a leak under the kitchen sink; engineer attended the same afternoon; "
    u"replaced the corroded compression fitting and isolation valve.";

TextStyle DetailStyle() { return {Font::Find("DejaVu Sans", false, false), kDetailSize}; }

// One FitText call: the first line's worth of a note that wraps over
// several lines, as the memo field prints it piece by piece.
void BM_FitToBoxPiece(benchmark::State& state) {
  const TextStyle style = DetailStyle();
  qm::Text fitted;
  qm::Text rest;
  for (auto _ : state) {
    qm::reportengine::FitToBox(kLongNote, style, kNotesWidthTwips, kLineHeightTwips, &fitted,
                               &rest);
    benchmark::DoNotOptimize(fitted.data());
    benchmark::DoNotOptimize(rest.data());
  }
  state.counters["pieces"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FitToBoxPiece);

// A whole long note cut into pieces, until nothing is left.
void BM_FitToBoxWholeNote(benchmark::State& state) {
  const TextStyle style = DetailStyle();
  size_t pieces = 0;
  for (auto _ : state) {
    qm::Text working = kLongNote;
    qm::Text fitted;
    qm::Text rest;
    while (!working.empty()) {
      qm::reportengine::FitToBox(working, style, kNotesWidthTwips, kLineHeightTwips, &fitted,
                                 &rest);
      working.swap(rest);
      ++pieces;
    }
    benchmark::DoNotOptimize(fitted.data());
  }
  state.counters["pieces/note"] =
      static_cast<double>(pieces) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FitToBoxWholeNote);

// One detail line of six fields drawn into an A4 page; pages of 60 lines
// are ended and deflated as the report's are, so their cost is amortised.
// Tagged, each line is a table row with a cell for each field, in bodies
// of a thousand rows, as the report's structure has it.
void DetailLinesToPdf(benchmark::State& state, bool tagged) {
  const std::shared_ptr<const Font> font = DetailStyle().font;
  const std::string path = "/tmp/qm_micro_bench_" + std::to_string(getpid()) + ".pdf";
  const std::array<qm::Text, 6> fields = {
      u"14/03/2024", u"1,234.56",         u"REP",
      u"INV-10234",  u"Ace Plumbing Ltd", u"Boiler pressure checked"};
  constexpr std::array<double, 6> kLeft = {36, 88.5, 141, 186, 241, 368.5};  // the columns
  constexpr double kPageWidth = 595.28;
  constexpr double kPageHeight = 841.89;
  constexpr int kLinesPerPage = 60;
  constexpr int kRowsPerBody = 1000;
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  {
    qm::reportengine::DocumentInfo info{"micro benchmark"};
    info.tagged = tagged;
    qm::reportengine::PdfWriter writer(file, path, info);
    const int table = writer.OpenElement("Table", 0);
    int body = 0;
    int rows = 0;
    std::array<int, 6> cells{};
    int line = 0;
    writer.BeginPage(kPageWidth, kPageHeight);
    for (auto _ : state) {
      if (line == kLinesPerPage) {
        writer.EndPage();
        writer.BeginPage(kPageWidth, kPageHeight);
        line = 0;
      }
      if (tagged && rows++ % kRowsPerBody == 0) {
        writer.CloseElement(body);
        body = writer.OpenElement("TBody", table);
      }
      const int row = writer.OpenElement("TR", body);
      for (int& cell : cells) cell = writer.OpenElement("TD", row);
      const double baseline = 60 + 12.0 * line++;
      for (size_t i = 0; i < fields.size(); ++i) {
        writer.BeginContent(cells[i]);
        writer.DrawText(font, kDetailSize, kLeft[i], baseline, fields[i]);
        writer.EndMarked();
      }
      for (int cell : cells) writer.CloseElement(cell);
      writer.CloseElement(row);
    }
    writer.CloseElement(body);
    writer.CloseElement(table);
    writer.EndPage();
    writer.Finish();  // after the timed loop: the document's end is not a row's
  }
  close(file);
  std::remove(path.c_str());
  state.counters["lines"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DetailLineToPdf(benchmark::State& state) { DetailLinesToPdf(state, false); }
BENCHMARK(BM_DetailLineToPdf);

void BM_TaggedDetailLineToPdf(benchmark::State& state) { DetailLinesToPdf(state, true); }
BENCHMARK(BM_TaggedDetailLineToPdf);

// A definition of N sections of two fields each.
std::string DefinitionOf(int64_t sections) {
  std::string content = "page A4 portrait margins=720\n";
  for (int64_t i = 0; i < sections; ++i) {
    const std::string n = std::to_string(i);
    content += "section Section" + n + " height=240\n  field date" + n +
               " width=1100 height=240\n  field amount" + n +
               " left=1150 width=1100 height=240 align=right\nend\n";
  }
  return content;
}

// Reading a definition's text: time per section stays the same from a
// thousand to a hundred thousand sections (the fitted complexity is O(N)).
void BM_ParseDefinition(benchmark::State& state) {
  const std::string content = DefinitionOf(state.range(0));
  for (auto _ : state) {
    qm::reportengine::Definition definition =
        qm::reportengine::ParseDefinition(content, "Bench.rdn");
    benchmark::DoNotOptimize(definition.sections.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseDefinition)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// LoadDefinition as the component calls it: the file read, parsed and made
// into sections and fields. 100,000 sections load in well under a second.
void BM_LoadDefinition(benchmark::State& state) {
  const std::string path = "/tmp/qm_micro_bench_" + std::to_string(getpid()) + ".rdn";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::string content = DefinitionOf(state.range(0));
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  qm::reportengine::ReportEngine engine{qm::reportengine::DeliveryConfig{}};
  qm::Text name = qm::FromUtf8(path);
  for (auto _ : state) engine.LoadDefinition(name);
  std::remove(path.c_str());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadDefinition)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
