// The application base: one pass per run, errors turned into the report.
#include <gtest/gtest.h>

#include "base/application.h"
#include "base/errors.h"

namespace vokt {
namespace {

// Throws and catches at once, because a report is built from an exception_ptr. File and line are
// fixed here, so reports made through it carry the same location code whatever the message.
std::exception_ptr Raise(const std::string& message) {
  try {
    throw EVoktError(message, "some/dir/job.cpp", 42);
  } catch (...) {
    // The returned pointer keeps the exception alive after this handler ends.
    return std::current_exception();
  }
}

TEST(ErrorReport, NamesThePlaceThenTheMessageWithAFullStop) {
  // "exception at " is 13 characters long, so the eight hexadecimal digits of the code start at
  // index 13.
  const std::string code = ErrorReportText(Raise("x")).substr(13, 8);
  EXPECT_EQ(ErrorReportText(Raise("Unable to open file \"a\"")),
            "exception at " + code + ":\nUnable to open file \"a\".");
  // A message that already ends in a full stop gets no second one.
  EXPECT_EQ(ErrorReportText(Raise("ends.")), "exception at " + code + ":\nends.");
  EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos) << code;
  // The code names the place only: directories and message do not change it.
  EXPECT_EQ(LocationCode("some/dir/job.cpp", 42), LocationCode("C:\\else\\job.cpp", 42));
  EXPECT_NE(LocationCode("job.cpp", 42), LocationCode("job.cpp", 43));
}

TEST(ErrorReport, IsCutTo255CharactersWithoutSplittingACharacter) {
  EXPECT_EQ(ErrorReportText(Raise(std::string(400, 'a'))).size(), 255u);
  // 22 characters of lead-in, then two-byte characters: the cut backs off.
  const std::string report =
      ErrorReportText(Raise(std::string(200, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9"
                                                    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                                    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                                    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
  EXPECT_LE(report.size(), 255u);
  EXPECT_GE(report.size(), 254u);
  // 0xC3 is the first byte of each two-byte character used here; a report ending in it would have
  // been cut inside one.
  EXPECT_NE(static_cast<unsigned char>(report.back()), 0xC3);
}

TEST(ErrorReport, OutOfMemoryFromTheRuntimeReadsAsSuch) {
  std::exception_ptr e;
  try {
    throw std::bad_alloc();
  } catch (...) {
    e = std::current_exception();
  }
  const std::string report = ErrorReportText(e);
  // Compares from the line break on, which leaves the wording of the place open: bad_alloc carries
  // no file or line.
  EXPECT_EQ(report.substr(report.find('\n')), "\nOut of memory.");
}

// Counts passes and keeps report texts for the tests to inspect. With raise set, RunCommand throws
// before it can reach Terminate, so the run has to be ended from outside it.
class CountingApp : public TCustomApplication {
 public:
  CountingApp() : TCustomApplication(nullptr) {}
  int passes = 0;
  int terminateAfter = 1;
  bool raise = false;
  std::vector<std::string> reports;

  void ShowException(std::exception_ptr E) override { reports.push_back(ErrorReportText(E)); }

 protected:
  void RunCommand() override {
    ++passes;
    if (raise) throw EVoktError("boom");
    if (passes >= terminateAfter) Terminate();
  }
};

TEST(Application, RepeatsThePassUntilTerminated) {
  CountingApp app;
  // Passes 1 and 2 return without calling Terminate; the third calls it.
  app.terminateAfter = 3;
  app.Run();
  EXPECT_EQ(app.passes, 3);
  EXPECT_EQ(app.ExitCode, 0);
}

TEST(Application, StopOnExceptionEndsTheRunAfterOneReport) {
  CountingApp app;
  app.StopOnException = true;
  app.raise = true;
  app.Run();
  EXPECT_EQ(app.passes, 1);
  ASSERT_EQ(app.reports.size(), 1u);
  EXPECT_NE(app.reports[0].find("\nboom."), std::string::npos);
  EXPECT_EQ(app.ExitCode, 1);
}

TEST(Application, ArgumentsBeyondTheCountAreEmpty) {
  CountingApp app;
  app.SetArguments({"a", "b"});
  EXPECT_EQ(app.ParamCount(), 2);
  EXPECT_EQ(app.ParamStr(1), "a");
  EXPECT_EQ(app.ParamStr(3), "");
  // Arguments count from 1, and index 0 reads as empty here too.
  EXPECT_EQ(app.ParamStr(0), "");
}

}  // namespace
}  // namespace vokt
