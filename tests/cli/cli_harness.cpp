// Scratch folders and runners for the vrel binary (posix_spawn, or fork and
// exec where the child must be set up first; no shell).
#include "cli/cli_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// Gives each test its own temporary folder and runs the vrel binary inside it, with standard
// output and error sent to hidden files that are read back and then deleted. ScratchDir::run
// covers plain runs with posix_spawn; run_forked does the same by fork and exec for callers that
// must replace the environment, redirect output or run code in the child. The generators at the
// end depend only on their arguments, so a failing input can be made again.
extern char** environ;

namespace vrel_test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // mkdtemp writes the final name over the X characters, so it needs a string it can change.
  std::string templ = (fs::temp_directory_path() / "vrel-cli-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Gives the owner full rights back first, since a folder without write permission could not be
  // emptied. Errors go to ignored, because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
  // The temporary stream is closed at the end of the statement, so a child started next sees the
  // whole content.
  std::ofstream(path_ / name, std::ios::binary) << content;
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool ScratchDir::exists(const std::string& name) const { return fs::exists(path_ / name); }

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

CliResult ScratchDir::run(const std::vector<std::string>& args) const {
  const std::string out_path = (path_ / ".stdout").string();
  const std::string err_path = (path_ / ".stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Actions run in the child in the order they are added, so it enters the folder before the
  // output files are opened.
  posix_spawn_file_actions_addchdir_np(&actions, path_.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> words{VREL_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change or go away before the spawn.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VREL_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not go through errno.
  if (spawned != 0) throw std::runtime_error("cannot start vrel");
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  CliResult result;
  // A child ended by a signal gives 1000 plus the signal, for example 1006 for SIGABRT. Exit
  // statuses end at 255, so the two cannot be confused.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1000 + WTERMSIG(wait_status);
  result.out = read(".stdout");
  result.err = read(".stderr");
  // Removed so that entries() and tree() show only what the command left.
  fs::remove(out_path);
  fs::remove(err_path);
  return result;
}

CliResult run_forked(const ScratchDir& dir, const std::vector<std::string>& args,
                     const ForkedRun& how) {
  const std::string out_path = (dir.path() / ".stdout-forked").string();
  const std::string err_path = (dir.path() / ".stderr-forked").string();
  std::vector<std::string> words{VREL_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Built before the fork, so the child does not allocate memory for it. The pointers refer to the
  // strings in how.env.
  std::vector<char*> env;
  if (how.env) {
    for (const std::string& setting : *how.env) env.push_back(const_cast<char*>(setting.c_str()));
    env.push_back(nullptr);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves with _exit, so the parent's exit handlers and buffered output do not run
    // twice. 126 means the folder could not be entered, 127 that exec failed.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    // Without a stdout_fd function, or when it gives a negative number, output goes to the file.
    int out = how.stdout_fd ? how.stdout_fd() : -1;
    if (out < 0) out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Runs after the redirection, so anything it writes to descriptors 1 and 2 goes to the new
    // targets.
    if (how.before_exec) how.before_exec();
    ::execve(VREL_BINARY, argv.data(), how.env ? env.data() : environ);
    ::_exit(127);
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  CliResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1000 + WTERMSIG(wait_status);
  result.out = dir.read(".stdout-forked");  // empty where standard output went elsewhere
  result.err = dir.read(".stderr-forked");
  // remove does not throw for a file that was never created, as when stdout_fd supplied the
  // output.
  fs::remove(out_path);
  fs::remove(err_path);
  return result;
}

// Unlike entries(), goes into subfolders and gives paths relative to the folder.
std::vector<std::string> tree(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    names.push_back(fs::relative(e.path(), dir.path()).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string text_like(size_t size, unsigned seed) {
  static const char* const kWords[] = {"block ",  "code ",  "table ", "the ",    "of ",
                                       "window ", "match ", "\n",     "symbol ", "length "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += kWords[rng() % 10];
  // The last word may run past the end; cutting it gives exactly size bytes.
  s.resize(size);
  return s;
}

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string incompressible(size_t n) {
  std::string s;
  // The start must not be zero: shifts and XORs would then keep the state at zero for good.
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Each step gives one byte, the top eight bits of the state.
    s.push_back(static_cast<char>(state >> 24));
  }
  return s;
}

// Low byte first: 4096 gives 00 10 in hexadecimal. Values must fit 16 bits, because higher bits
// are dropped.
std::string tokens(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (unsigned v : values) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  }
  return bytes;
}

}  // namespace vrel_test
