#include "host/systemd_unit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/exit_status.h"
#include "os/env.h"

namespace kelvra {
namespace {

constexpr char kWantsDirectory[] = "multi-user.target.wants";

bool UsingSystemDirectory() {
  const char* dir = std::getenv("KELVRA_UNIT_DIR");
  return dir == nullptr || *dir == '\0';
}

// Tells a running systemd to reread its units; skipped for test directories.
void ReloadSystemd() {
  Env* env = GetEnv();
  if (!UsingSystemDirectory() ||
      env->GetFileType("/run/systemd/system", true) == FileType::kMissing) {
    return;
  }
  if (env->RunCommand("systemctl daemon-reload >/dev/null 2>&1") != 0) {
    // systemd picks the unit up at its next reload all the same.
  }
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// systemd refuses to start a program whose path holds these.
bool SystemdCannotStart(const std::string& path) {
  for (const unsigned char c : path)
    if (c < ' ' || c == 0x7f || c == '"' || c == '\'' || c == '\\') return true;
  return false;
}

// The program's path as one word of a unit's command line: quoted when it
// holds a blank, "%" doubled since systemd expands specifiers there.
std::string CommandWord(const std::string& path) {
  std::string word;
  for (const char c : path) word += c == '%' ? std::string("%%") : std::string(1, c);
  if (path.find(' ') != std::string::npos) word = '"' + word + '"';
  return word;
}

}  // namespace

std::string UnitDirectory() {
  const char* dir = std::getenv("KELVRA_UNIT_DIR");
  return (dir != nullptr && *dir != '\0') ? dir : "/etc/systemd/system";
}

std::string UnitFileText(const UnitDefinition& unit) {
  return "[Unit]\n"
         "Description=" +
         unit.description +
         "\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" +
         CommandWord(unit.executable) +
         "\n"
         // The service reads its settings file again; the client returns
         // once it has applied or refused it, and fails on a refusal.
         "ExecReload=" +
         CommandWord(unit.executable) +
         " --reload $MAINPID\n"
         "User=root\n"
         "KillSignal=SIGTERM\n"
         "TimeoutStopSec=10\n"
         // A pass is bounded to well under half a minute (drive query 10 s,
         // name resolution 1 s, a pause of 1 s, a few small files) and the
         // service pings every minute while idle and during a pass, so two
         // minutes without a ping means it is stuck. A stuck service is then
         // back (after the minute's pause below) before its next check is due.
         "WatchdogSec=120s\n"
         // Also after an error ended the service, e.g. its own disk filled:
         // it comes back once the cause is gone. Not after a refused history
         // file or unusable settings: a restart would meet them again.
         "Restart=on-failure\n"
         "RestartSec=60s\n"
         "RestartPreventExitStatus=" +
         std::to_string(kExitDataError) + " " + std::to_string(kExitConfigError) +
         "\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

bool InstallUnit(const UnitDefinition& unit, std::string* error) {
  const std::string dir = UnitDirectory();
  const std::string file = dir + "/" + unit.name + ".service";
  if (SystemdCannotStart(unit.executable)) {
    *error =
        "Cannot install " + unit.executable +
        ": systemd starts no program whose path holds quotes, backslashes or control characters";
    return false;
  }
  Env* env = GetEnv();
  if (!env->ReplaceFile(file, UnitFileText(unit))) {
    *error = SystemError("Cannot write " + file);
    return false;
  }
  const std::string wants = dir + "/" + kWantsDirectory;
  if (!env->CreateDirectory(wants)) {
    *error = SystemError("Cannot create " + wants);
    return false;
  }
  const std::string link = wants + "/" + unit.name + ".service";
  env->DeleteFile(link);
  if (!env->CreateSymlink(file, link)) {
    *error = SystemError("Cannot enable " + link);
    return false;
  }
  ReloadSystemd();
  return true;
}

bool RemoveUnit(const std::string& name, std::string* error) {
  const std::string dir = UnitDirectory();
  const std::string link = dir + "/" + kWantsDirectory + "/" + name + ".service";
  const std::string file = dir + "/" + name + ".service";
  Env* env = GetEnv();
  if (!env->DeleteFile(link) && errno != ENOENT) {
    *error = SystemError("Cannot disable " + link);
    return false;
  }
  if (!env->DeleteFile(file)) {
    *error = SystemError("Cannot remove " + file);
    return false;
  }
  ReloadSystemd();
  return true;
}

}  // namespace kelvra
