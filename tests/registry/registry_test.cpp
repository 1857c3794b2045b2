/*
 * Tests the Registry, which stores keys and values in a directory tree under a ScopedRegistryRoot.
 * Each test opens keys below RootKey::kLocalMachine with OpenKey, writes and reads values, and
 * often checks the files left under the root. Failures are forced in two ways: by pointing the
 * root at a missing path or at a plain file, or by passing a FaultInjectionEnv to
 * SetEnvForTesting. Tests that swap the Env set env_ back before a fresh reader checks what is
 * stored. Key and value names match in any letter case, and refused reads and writes raise
 * ERegistryException.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/scoped_registry_root.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;
using testing_support::ScopedRegistryRoot;

class RegistryTest : public KelvraTest {
 protected:
  // Each test gets its own registry root; Point moves it elsewhere, and that must happen before
  // any Registry opens a key.
  ScopedRegistryRoot root_;
};

TEST_F(RegistryTest, ValuesRoundTripWithNamesInAnyLetterCase) {
  {
    // The writer lives in its own block, so it is gone before the reader opens the key.
    Registry writer;
    writer.SetRootKey(RootKey::kLocalMachine);
    ASSERT_TRUE(writer.OpenKey("\\System\\CurrentControlSet\\Services\\KelvraService", true));
    writer.WriteString("DisplayName", "Kelvra Srvc");
    // The empty name is a value of its own and reads back by the same empty name.
    writer.WriteString("", "default text");
    writer.WriteInteger("Start", 2);
    // This is the largest 32-bit unsigned number, so any narrowing or sign slip on the way through
    // shows up here.
    writer.WriteInteger("Big", 4294967295u);
    // The length 6 keeps the embedded NUL, so the text must come back byte for byte with the CR LF
    // and the zero.
    writer.WriteString("Lines", std::string("a\r\nb\0c", 6));
  }
  Registry reader(kKeyRead);
  reader.SetRootKey(RootKey::kLocalMachine);
  // The path differs only in letter case from the one written, and so do the value names read
  // below.
  ASSERT_TRUE(reader.OpenKey("\\SYSTEM\\currentcontrolset\\Services\\kelvraSERVICE", false));
  EXPECT_EQ(reader.ReadString("DISPLAYNAME"), "Kelvra Srvc");
  EXPECT_EQ(reader.ReadString(""), "default text");
  EXPECT_EQ(reader.ReadInteger("start"), 2u);
  EXPECT_EQ(reader.ReadInteger("Big"), 4294967295u);
  EXPECT_EQ(reader.ReadString("Lines"), std::string("a\r\nb\0c", 6));
  EXPECT_EQ(reader.GetDataType("Start"), ValueType::kDword);
  EXPECT_EQ(reader.GetDataType("Missing"), ValueType::kNone);
  EXPECT_EQ(reader.ReadString("Missing"), "");

  // The root keys are apart from each other.
  Registry user;
  EXPECT_FALSE(user.KeyExists("\\System\\CurrentControlSet"));
}

TEST_F(RegistryTest, HostileNamesStayInsideTheRootAndApart) {
  const std::string root = root_.path() + "/reg";
  // With the registry in a subdirectory, anything written beside it shows up in the listing at the
  // end.
  root_.Point(root);
  // The names hold separators, dot names, an embedded NUL, a percent escape, a ".tmp" suffix, a
  // newline and a lone high byte, and each must stay a distinct value.
  const std::vector<std::string> names = {
      "",  "@",   "=@",       "..",   ".",  "a/b", "../../escape", std::string("x\0y", 3),
      "x", "%78", "name.tmp", "a\\b", "\n", "=",   "-_",           "\xE9",
  };
  Registry registry;
  registry.SetRootKey(RootKey::kLocalMachine);
  // Names that would climb out of a plain directory tree, used as key names.
  ASSERT_TRUE(registry.OpenKey("\\..\\..\\.\\a/b", true));
  // CurrentPath drops the leading backslash and keeps "..", "." and "/" as plain name text.
  EXPECT_EQ(registry.CurrentPath(), "..\\..\\.\\a/b");
  // Value i holds the text of i, so two names that shared storage would read back the wrong
  // number.
  for (size_t i = 0; i < names.size(); ++i) registry.WriteString(names[i], std::to_string(i));
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(registry.ReadString(names[i]), std::to_string(i)) << "value " << i;

  std::vector<std::string> outside;
  for (const auto& entry : std::filesystem::directory_iterator(root_.path()))
    outside.push_back(entry.path().filename().string());
  // Only "reg" may exist under the test root, so nothing escaped upward.
  EXPECT_EQ(outside, std::vector<std::string>{"reg"});
  // The tree must hold no links and no leftover ".tmp" names.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(RegistryTest, InvalidOrMissingKeysDoNotOpen) {
  Registry registry;
  registry.SetRootKey(RootKey::kLocalMachine);
  // Software stays open throughout, so each refused open can be shown to leave it current.
  ASSERT_TRUE(registry.OpenKey("\\Software", true));
  const struct {
    const char* what;
    std::string key;
    bool can_create;
  } kCases[] = {
      {"empty name between backslashes", "\\Software\\\\Sub", true},
      {"name too long to store", "\\" + std::string(300, 'k'), true},
      {"escaped name too long to store", "\\" + std::string(100, '.'), true},
      {"missing key without create", "\\Software\\Missing", false},
  };
  // A refused open must keep Software as the current key and must create nothing.
  for (const auto& c : kCases) {
    EXPECT_FALSE(registry.OpenKey(c.key, c.can_create)) << c.what;
    EXPECT_EQ(registry.CurrentPath(), "Software") << c.what;
    EXPECT_FALSE(registry.KeyExists(c.key)) << c.what;
  }
  // A path without a leading backslash continues from the open key.
  ASSERT_TRUE(registry.OpenKey("Sub\\Deeper", true));
  EXPECT_EQ(registry.CurrentPath(), "Software\\Sub\\Deeper");
  EXPECT_TRUE(registry.KeyExists("\\software\\sub\\deeper"));
}

TEST_F(RegistryTest, MissingOrUnusableRootOpensNothing) {
  const std::string missing = root_.path() + "/missing";
  const std::string plain_file = root_.path() + "/file";
  // Copying an empty program file makes a regular file where a directory is expected.
  WriteProgramFile("x", "");
  std::filesystem::copy_file(ProgramPath("x"), plain_file);

  root_.Point(missing);
  Registry registry;
  registry.SetRootKey(RootKey::kLocalMachine);
  // Without create, a missing root fails and is not made.
  EXPECT_FALSE(registry.OpenKey("\\Software", false));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(registry.OpenKey("\\Software", true));  // creating makes the root

  root_.Point(plain_file);
  Registry blocked;
  blocked.SetRootKey(RootKey::kLocalMachine);
  // A root that is a regular file fails even when creating is allowed.
  EXPECT_FALSE(blocked.OpenKey("\\Software", true));
}

TEST_F(RegistryTest, ReadingTheWrongTypeRaises) {
  Registry registry;
  registry.SetRootKey(RootKey::kLocalMachine);
  ASSERT_TRUE(registry.OpenKey("\\Key", true));
  registry.WriteInteger("Start", 2);
  registry.WriteString("Text", "2");
  const struct {
    const char* name;
    bool as_string;
  } kCases[] = {{"Start", true}, {"Text", false}, {"Missing", false}};
  for (const auto& c : kCases) {
    try {
      if (c.as_string)
        registry.ReadString(c.name);
      else
        registry.ReadInteger(c.name);
      ADD_FAILURE() << c.name << " did not raise";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + c.name + "'");
    }
  }
}

TEST_F(RegistryTest, RefusedWritesRaiseAndKeepTheOldValue) {
  {
    Registry setup;
    setup.SetRootKey(RootKey::kLocalMachine);
    ASSERT_TRUE(setup.OpenKey("\\Key", true));
    setup.WriteString("Description", "old");
  }
  // The wrapper passes every call to env_ except the replaces that match the pattern, which it
  // always fails.
  FaultInjectionEnv refusing(&env_);
  refusing.FailReplaces(FaultInjectionEnv::kAlways, "=description");
  const struct {
    const char* what;
    uint32_t access;
    bool open_key;
    bool refuse_file;
  } kCases[] = {
      {"file system refuses", kKeyAllAccess, true, true},
      {"read-only access", kKeyRead, true, false},
      {"no key open", kKeyAllAccess, false, false},
  };
  for (const auto& c : kCases) {
    // Only the first case uses the refusing Env; the other two must refuse before reaching the
    // disk.
    SetEnvForTesting(c.refuse_file ? static_cast<Env*>(&refusing) : &env_);
    Registry registry(c.access);
    registry.SetRootKey(RootKey::kLocalMachine);
    if (c.open_key) {
      ASSERT_TRUE(registry.OpenKey("\\Key", false)) << c.what;
    }
    try {
      registry.WriteString("Description", "new");
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const ERegistryException& e) {
      EXPECT_STREQ(e.what(), "Failed to set data for 'Description'") << c.what;
    }
    // Set env_ back before checking, so the check reads what is really on disk.
    SetEnvForTesting(&env_);
    Registry check(kKeyRead);
    check.SetRootKey(RootKey::kLocalMachine);
    ASSERT_TRUE(check.OpenKey("\\Key", false));
    // In every case the stored value is still the old one.
    EXPECT_EQ(check.ReadString("Description"), "old") << c.what;
  }
}

TEST_F(RegistryTest, KeyOpensOnlyWithTheAccessItsRightsAsk) {
  {
    Registry setup;
    setup.SetRootKey(RootKey::kLocalMachine);
    ASSERT_TRUE(setup.OpenKey("\\Other", true));
    ASSERT_TRUE(setup.OpenKey("\\Locked\\Key", true));
    setup.WriteString("Description", "old");
  }
  const struct {
    const char* what;
    bool reading_too;  // the directory may not even be listed
    uint32_t access;
    bool opens;
  } kCases[] = {
      {"read rights, directory read-only", false, kKeyRead, true},
      {"set value, directory read-only", false, kKeySetValue, false},
      {"create subkey, directory read-only", false, kKeyCreateSubKey, false},
      {"read and write, directory read-only", false, kKeyRead | kKeyWrite, false},
      {"all access, directory read-only", false, kKeyAllAccess, false},
      {"read rights, directory closed", true, kKeyRead, false},
      {"delete only, directory closed", true, kKeyDelete, true},
  };
  // DenyDirectory takes the key's lower-case directory under the root and is reset for each case.
  FaultInjectionEnv denying(&env_);
  SetEnvForTesting(&denying);
  for (const auto& c : kCases) {
    denying.ClearFaults();
    denying.DenyDirectory("/locked/key", c.reading_too);
    Registry registry(c.access);
    registry.SetRootKey(RootKey::kLocalMachine);
    // Other is opened first, so a refused open can be shown to leave it current.
    ASSERT_TRUE(registry.OpenKey("\\Other", false)) << c.what;
    // Opening with and without create must give the same answer for each access mask.
    EXPECT_EQ(registry.OpenKey("\\Locked\\Key", false), c.opens) << c.what;
    EXPECT_EQ(registry.OpenKey("\\Locked\\Key", true), c.opens) << c.what;
    // A refused open leaves the previous key open.
    EXPECT_EQ(registry.CurrentPath(), c.opens ? "Locked\\Key" : "Other") << c.what;
  }
  SetEnvForTesting(&env_);
  Registry check(kKeyRead);
  check.SetRootKey(RootKey::kLocalMachine);
  ASSERT_TRUE(check.OpenKey("\\Locked\\Key", false));
  // No case changed the stored value.
  EXPECT_EQ(check.ReadString("Description"), "old");
}

TEST_F(RegistryTest, DeleteKeyRemovesValuesAndSubkeys) {
  // A root whose parents are missing too is made with them.
  const std::string root = root_.path() + "/var/lib/reg";
  root_.Point(root);
  Registry registry;
  registry.SetRootKey(RootKey::kLocalMachine);
  // All three missing keys are created in one call, along with the root's missing parent
  // directories.
  ASSERT_TRUE(registry.OpenKey("\\Services\\Kelvra\\Parameters", true));
  registry.WriteString("Value", "x");
  // A link planted in a key is removed with it; what it points to stays.
  const std::string outside = root_.path() + "/outside";
  ASSERT_TRUE(std::filesystem::create_directory(outside));
  std::FILE* kept = std::fopen((outside + "/keep").c_str(), "wb");
  ASSERT_NE(kept, nullptr);
  std::fputs("keep", kept);
  std::fclose(kept);
  // The link goes into the stored directory of the Parameters key, whose path is in lower case.
  std::filesystem::create_directory_symlink(
      outside, root + "/hkey_local_machine/services/kelvra/parameters/link");
  // With the key about to be deleted now open, the delete must also close it.
  ASSERT_TRUE(registry.OpenKey("\\Services\\Kelvra", false));
  registry.WriteInteger("Start", 2);

  Registry limited(kKeyRead | kKeyWrite);  // lacks the right to delete
  limited.SetRootKey(RootKey::kLocalMachine);
  EXPECT_FALSE(limited.DeleteKey("\\Services\\Kelvra"));

  // Deleting "\" would remove the root key itself and is refused.
  EXPECT_FALSE(registry.DeleteKey("\\"));  // the root key stays
  // The delete matches the key in any letter case.
  EXPECT_TRUE(registry.DeleteKey("\\SERVICES\\KELVRA"));
  EXPECT_FALSE(registry.HasOpenKey());
  EXPECT_FALSE(registry.KeyExists("\\Services\\Kelvra"));
  EXPECT_TRUE(registry.KeyExists("\\Services"));
  // Once the key is gone, a second delete fails.
  EXPECT_FALSE(registry.DeleteKey("\\Services\\Kelvra"));
  EXPECT_EQ(testing_support::ReadFileText(outside + "/keep"), "keep");
}

}  // namespace
}  // namespace kelvra
