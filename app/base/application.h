// A small application base: an object that runs a per-run handler until it is
// asked to terminate, and turns any error that escapes the handler into the
// error report on the console.
//
//   TObject <- TPersistent <- TComponent <- TCustomApplication
//
// The report is "exception at " + eight upper-case hex digits naming where
// the error was raised + ":" + LF + the message + "." (unless it already ends
// in one), cut to 255 characters, then CR LF.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace vokt {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

class TPersistent : public TObject {};

// Takes an owner, as the application's constructor passes one on; nothing in
// this program owns another component, so none is kept.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* /*AOwner*/) {}
};

class TCustomApplication : public TComponent {
 public:
  using TExceptionEvent = std::function<void(TCustomApplication&, std::exception_ptr)>;

  explicit TCustomApplication(TComponent* AOwner);
  ~TCustomApplication() override = default;

  // Stored only: nothing prints the title.
  virtual void SetTitle(const std::string& ATitle) { FTitle = ATitle; }

  // Calls RunCommand until termination is requested; the flag is tested after
  // each pass, never before the first.
  void Run();

  // The command line, the program's own name not included.
  void SetArguments(std::vector<std::string> Args) { FArgs = std::move(Args); }
  virtual int ParamCount() const { return static_cast<int>(FArgs.size()); }
  // Argument I, counted from 1; empty text beyond the count.
  std::string ParamStr(int I) const;

  // With no event assigned, shows the report; then, with stop-on-exception,
  // requests termination. Either way the run ends with exit status 1.
  virtual void HandleException(std::exception_ptr E);
  virtual void ShowException(std::exception_ptr E);
  // Sets the terminated flag and nothing else.
  virtual void Terminate() { FTerminated = true; }

  bool StopOnException = false;
  TExceptionEvent OnException;

  // What the process should end with: 0, unless a pass set it otherwise.
  int ExitCode = 0;

 protected:
  // The per-run handler; empty in the base.
  virtual void RunCommand() {}

 private:
  bool FTerminated = false;
  std::string FTitle;
  std::vector<std::string> FArgs;
};

// The report text for an error, without the line end.
std::string ErrorReportText(std::exception_ptr E);

}  // namespace vokt
