// Entry point of the vrel command: parse the options, run, and turn every
// failure into one message on standard error and a documented exit status.
//   0   completed run, or -h
//   1   a failed check (invalid or damaged data; a split value of the wrong type)
//   2   a file that cannot be read or written (standard output included), or a run
//       that would overwrite its input or its split file
//   3   a split file that is not valid JSON
//   4   a VREL_THREADS value that is not a positive integer
//   255 a command-line error
#include <iostream>
#include <new>
#include <nlohmann/json.hpp>

#include "common/check.h"
#include "common/exit_status.h"
#include "main/console.h"
#include "main/failure_context.h"
#include "main/interrupt_cleanup.h"
#include "main/io_error.h"
#include "main/options.h"
#include "main/run.h"
#include "main/split_file.h"
#include "main/thread_setting.h"

namespace {

int fail(const std::string& message, int status) {
  std::cout.flush();
  std::cerr << message << std::endl;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  vrel::ignore_write_signals();
  vrel::attach_console();
  const vrel::ParsedCommandLine parsed = vrel::parse_command_line(argc, argv);
  if (!parsed.settings) {
    if (parsed.exit_status == vrel::kExitOk) {  // the help text was printed
      try {
        vrel::flush_console();
      } catch (const vrel::IoError& error) {
        return fail(std::string("vrel: ") + error.what(), vrel::kExitIoError);
      }
    }
    return parsed.exit_status == vrel::kExitUsage ? -1 : parsed.exit_status;
  }
  try {
    vrel::set_thread_count_from_environment();
  } catch (const vrel::ThreadSettingError& error) {
    return fail(std::string("vrel: ") + error.what(), vrel::kExitThreadSetting);
  }
  vrel::install_interrupt_cleanup();
  try {
    vrel::run(*parsed.settings);
    return vrel::kExitOk;
  } catch (const vrel::DataCheckFailure& failure) {
    return fail(failure.what(), vrel::kExitCheckFailed);
  } catch (const vrel::CheckFailure& failure) {
    return fail(failure.what(), vrel::kExitCheckFailed);
  } catch (const vrel::IoError& error) {
    return fail(std::string("vrel: ") + error.what(), vrel::kExitIoError);
  } catch (const vrel::SplitFileError& error) {
    std::cout.flush();
    std::cerr << error.what() << '\n';
    return fail("vrel: " + file_failure_message(vrel::Failure::kSplitFileNotJson, "split file",
                                                error.file_name()),
                vrel::kExitSplitFile);
  } catch (const vrel::SplitValueError& error) {
    std::cout.flush();
    std::cerr << error.what() << '\n';
    return fail("vrel: " + file_failure_message(vrel::Failure::kSplitValueInvalid, "split file",
                                                error.file_name()),
                vrel::kExitCheckFailed);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what(), vrel::kExitCheckFailed);
  } catch (const std::bad_alloc&) {
    return fail(std::string("vrel: ") + vrel::failure_text(vrel::Failure::kOutOfMemory),
                vrel::kExitCheckFailed);
  } catch (const std::exception& error) {
    return fail(error.what(), vrel::kExitCheckFailed);
  }
}
