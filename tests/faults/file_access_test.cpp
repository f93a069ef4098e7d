// Who may read a file after its rewrite: the owner and group it had, its access ACL
// exactly, its extended attributes, never a folder's default ACL, and nobody else while
// the new content is written. Runs as root on a tmpfs of its own, and as other users.
#include "files/file_fault_seam.h"
#include "tests/faults/fault_sandbox.h"
#include "tests/support/batch_runs.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x600DF11E;
const std::string Encrypted = "Status: the file was succesfully encrypted!";

// The access ACL, every entry with its numeric id; a file without one shows its mode.
std::string AclText(const std::string& path) {
    acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        return std::string("no ACL: ") + std::strerror(errno);
    }
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS | TEXT_ABBREVIATE);
    const std::string result = text != nullptr ? text : "unprintable";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

void SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
    if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        if (errno == ENOTSUP || errno == EOPNOTSUPP) {
            SkipSandbox("the sandbox's tmpfs keeps no " + name.substr(0, name.find('.')) +
                        " attributes here");
        }
        FAIL() << path << " " << name << ": " << std::strerror(errno);
    }
}

// Every attribute the caller can see, by name.
std::map<std::string, std::string> Attributes(const std::string& path) {
    std::map<std::string, std::string> attributes;
    char names[4096];
    const ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
    EXPECT_GE(size, 0) << path << ": " << std::strerror(errno);
    for (ssize_t at = 0; at < size;) {
        const std::string name = names + at;
        at += static_cast<ssize_t>(name.size()) + 1;
        char value[4096];
        const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value, sizeof value);
        EXPECT_GE(got, 0) << name;
        attributes[name] = std::string(value, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    return attributes;
}

struct stat StatusOf(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// A file shared with one more user by its ACL, as `setfacl -m u:1234:rw-` on a private
// file of group 100 leaves it, and with attributes a desktop adds: after the rewrite it
// is open to exactly the same people, and keeps every attribute.
TEST(FileAccess, TheAccessAclAndTheAttributesAreKeptExactly) {
    const auto refused = RunInSandbox({}, [](const Sandbox& box) {
        const std::string path = box.files + "/shared";
        const Bytes plain = Pattern(1000, 1);
        WriteBytes(path, plain);
        ASSERT_EQ(::chown(path.c_str(), 0, 100), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        SetAcl(path, ACL_TYPE_ACCESS, "u::rw-,u:1234:rw-,g::---,m::rw-,o::---");
        SetAttribute(path, "user.xdg.comment", "the plan");
        SetAttribute(path, "user.xdg.origin.url", "https://example.org/plan");
        SetAttribute(path, "user.empty", "");
        SetAttribute(path, "trusted.corvane", std::string("\0\1\2", 3));
        const std::string acl = AclText(path);
        const auto attributes = Attributes(path);
        ASSERT_EQ(attributes.size(), 5u) << "the four and the ACL's own";
        ASSERT_TRUE(CanRead(path, 1234, 5000));
        ASSERT_FALSE(CanRead(path, 4321, 100));

        // The group never gets at the new content, not even while it takes the ACL.
        const std::string temporary = box.files + "/Temporaryshared";
        std::vector<std::string> looked;
        std::string log;
        {
            ScopedFileFaults faults;
            SetFileCallObserver([&](FileCall call, const std::string& seen) {
                if (seen == temporary && call != FileCall::Open) {
                    looked.push_back(FileCallName(call));
                    EXPECT_FALSE(CanRead(temporary, 4321, 100)) << "at " << FileCallName(call);
                }
            });
            log = RunBatch(RunDirection::Encrypt, box.files, {"shared"}, Key, box.logs + "/log");
        }
        const std::vector<std::string> steps = {"MakePrivate", "Write", "CopyOwnerAndMode",
                                                "CopyAttributes", "FlushFile"};
        EXPECT_TRUE(looked.size() >= steps.size() &&
                    std::equal(steps.begin(), steps.end(), looked.begin()))
            << "looked at every step of the writing";

        EXPECT_EQ(log, ExpectedLine(path, Encrypted));
        EXPECT_EQ(ReadBytes(path), Transformed(plain, Key));
        EXPECT_EQ(AclText(path), acl);
        EXPECT_EQ(StatusOf(path).st_mode & 07777, 0660u) << "the mask shows as the group bits";
        EXPECT_EQ(StatusOf(path).st_gid, 100u);
        EXPECT_EQ(Attributes(path), attributes);
        EXPECT_TRUE(CanRead(path, 1234, 5000)) << "the user the ACL names";
        EXPECT_FALSE(CanRead(path, 4321, 100)) << "the file's group";
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

// A folder's default ACL would give a new file to the user it names. The temporary file
// is its owner's alone while it is filled, and the rewritten file keeps the mode and
// the no-ACL of the original.
TEST(FileAccess, AFolderDefaultAclReachesNeitherTheTemporaryNorTheNewFile) {
    const auto refused = RunInSandbox({}, [](const Sandbox& box) {
        const std::string folder = box.files + "/inherits";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string path = folder + "/private";
        WriteBytes(path, Pattern(5000, 2));
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        SetAcl(folder, ACL_TYPE_DEFAULT, "u::rwx,u:2000:rwx,g::r-x,m::rwx,o::r-x");
        const std::string before = AclText(path);
        ASSERT_FALSE(CanRead(path, 2000, 2000));

        const std::string temporary = folder + "/Temporaryprivate";
        int looks = 0;
        {
            ScopedFileFaults faults;
            // Before the first byte goes in and before the final owner and mode.
            SetFileCallObserver([&](FileCall call, const std::string& seen) {
                if (seen == temporary &&
                    (call == FileCall::Write || call == FileCall::CopyOwnerAndMode)) {
                    ++looks;
                    EXPECT_EQ(::acl_extended_file_nofollow(temporary.c_str()), 0);
                    EXPECT_EQ(StatusOf(temporary).st_mode & 07777, 0600u);
                    EXPECT_FALSE(CanRead(temporary, 2000, 2000));
                }
            });
            EXPECT_EQ(RunBatch(RunDirection::Encrypt, folder, {"private"}, Key, box.logs + "/log"),
                      ExpectedLine(path, Encrypted));
        }
        EXPECT_EQ(looks, 2);
        EXPECT_EQ(::acl_extended_file_nofollow(path.c_str()), 0);
        EXPECT_EQ(AclText(path), before);
        EXPECT_EQ(StatusOf(path).st_mode & 07777, 0640u);
        EXPECT_FALSE(CanRead(path, 2000, 2000));
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

// An owner who revokes a user's access, or changes an attribute, while the file is being
// swapped: the new file carries what was read before, so the change goes back under the
// name with the original, and the new content waits beside it.
TEST(FileAccess, AnAclOrAttributeChangedAtTheSwapIsKept) {
    struct ChangeCase {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    const ChangeCase cases[] = {
        {"a user's access revoked, mask and mode unchanged",
         [](const std::string& path) {
             SetAcl(path, ACL_TYPE_ACCESS, "u::rw-,u:2000:---,g::---,m::r--,o::---");
         }},
        {"a user attribute changed",
         [](const std::string& path) { SetAttribute(path, "user.xdg.comment", "revoked"); }},
    };
    const auto refused = RunInSandbox({}, [&](const Sandbox& box) {
        for (const ChangeCase& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string path = box.files + "/shared";
            const std::string temporary = box.files + "/Temporaryshared";
            const Bytes plain = Pattern(300, 6);
            WriteBytes(path, plain);
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
            SetAcl(path, ACL_TYPE_ACCESS, "u::rw-,u:2000:r--,g::---,m::r--,o::---");
            SetAttribute(path, "user.xdg.comment", "shared");
            std::string log;
            {
                ScopedFileFaults faults;
                // After the last look before the swap, as close to it as a change can come.
                bool changed = false;
                SetFileCallObserver([&](FileCall call, const std::string&) {
                    if (call == FileCall::Exchange && !changed) {
                        changed = true;
                        c.change(path);
                    }
                });
                log =
                    RunBatch(RunDirection::Encrypt, box.files, {"shared"}, Key, box.logs + "/log");
            }
            const std::string changedAcl = AclText(path);
            const auto changedAttributes = Attributes(path);
            EXPECT_EQ(log, ExpectedLine(path, "Status: Error! Couldn't delete the original "
                                              "file: shared. Probably access was denied. "
                                              "Encrypted file has the name Temporaryshared"));
            EXPECT_EQ(ReadBytes(path), plain);
            EXPECT_EQ(ReadBytes(temporary), Transformed(plain, Key));
            EXPECT_NE(AclText(temporary) + Attributes(temporary)["user.xdg.comment"],
                      changedAcl + changedAttributes.at("user.xdg.comment"))
                << "the change is under the name, not on the new file";
            ASSERT_EQ(::unlink(temporary.c_str()), 0);
            ASSERT_EQ(::unlink(path.c_str()), 0);
        }
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

struct OwnerCase {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool asRoot;               // else as user 1234 of group 100
    std::vector<gid_t> groups; // the user's supplementary groups
    bool rewritten;            // else refused before a temporary file is made
};

// A user may rewrite only what stays theirs: a file of another user, or of a group the
// user is not in, would change hands (and a set-user-id tool would run as the user), so
// it is refused untouched with the write-failure line. Root keeps every owner.
TEST(FileAccess, AFileThatWouldChangeHandsIsRefusedBeforeAnythingIsWritten) {
    const std::vector<OwnerCase> cases = {
        {"another user's group-writable file", 2000, 100, 0664, false, {}, false},
        {"another user's set-id tool", 2000, 100, 06775, false, {100}, false},
        {"own file of a group the user is not in", 1234, 200, 0644, false, {}, false},
        {"own file of a supplementary group", 1234, 200, 02750, false, {200}, true},
        {"own file of the user's group", 1234, 100, 0640, false, {}, true},
        {"another user's set-id tool, run by root", 2000, 100, 06775, true, {}, true},
    };
    const auto refused = RunInSandbox({}, [&](const Sandbox& box) {
        const Bytes plain = Pattern(333, 3);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string folder = box.files + "/case" + std::to_string(i);
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
            const std::string path = folder + "/tool";
            WriteBytes(path, plain);
            ASSERT_EQ(::chown(path.c_str(), cases[i].owner, cases[i].group), 0);
            ASSERT_EQ(::chmod(path.c_str(), cases[i].mode), 0);
            const auto run = [&] {
                RunBatch(RunDirection::Encrypt, folder, {"tool"}, Key,
                         box.logs + "/log" + std::to_string(i));
            };
            if (cases[i].asRoot) {
                run();
            } else {
                AsUser(1234, 100, cases[i].groups, run);
            }
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            const std::string folder = box.files + "/case" + std::to_string(i);
            const std::string path = folder + "/tool";
            const auto log = ReadBytes(box.logs + "/log" + std::to_string(i));
            ASSERT_TRUE(log);
            EXPECT_EQ(std::string(log->begin(), log->end()),
                      ExpectedLine(path, cases[i].rewritten
                                             ? Encrypted
                                             : "Status: Error! Couldn't write the encrypted "
                                               "file: Temptool"));
            EXPECT_EQ(ReadBytes(path), cases[i].rewritten ? Transformed(plain, Key) : plain);
            EXPECT_EQ(Listing(folder), std::vector<std::string>{"tool"});
            const struct stat status = StatusOf(path);
            EXPECT_EQ(status.st_uid, cases[i].owner);
            EXPECT_EQ(status.st_gid, cases[i].group);
            EXPECT_EQ(status.st_mode & 07777, cases[i].mode);
        }
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

// Attributes only privileged processes see are left out of a user's rewrite without
// failing it; the user's own attributes are kept.
TEST(FileAccess, AUsersRunKeepsUserAttributesAndSkipsPrivilegedOnes) {
    const auto refused = RunInSandbox({}, [](const Sandbox& box) {
        const std::string folder = box.files + "/mine";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), 1234, 100), 0);
        const std::string path = folder + "/notes";
        WriteBytes(path, Pattern(64, 4));
        ASSERT_EQ(::chown(path.c_str(), 1234, 100), 0);
        SetAttribute(path, "user.xdg.comment", "mine");
        SetAttribute(path, "trusted.mark", "root's");
        AsUser(1234, 100, {}, [&] {
            EXPECT_EQ(RunBatch(RunDirection::Encrypt, folder, {"notes"}, Key, box.logs + "/log"),
                      ExpectedLine(path, Encrypted));
        });
        EXPECT_EQ(Attributes(path),
                  (std::map<std::string, std::string>{{"user.xdg.comment", "mine"}}));
        EXPECT_EQ(StatusOf(path).st_uid, 1234u);
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

// A file system that keeps neither ACLs nor attributes (ramfs here, FAT and many FUSE
// mounts elsewhere) has nothing to carry over: no failure for it.
TEST(FileAccess, AFileSystemWithoutAclsOrAttributesIsNoFailure) {
    const auto refused = RunInSandbox({}, [](const Sandbox& box) {
        const std::string folder = box.files + "/plain";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (::mount("corvane-plain", folder.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0755") !=
            0) {
            SkipSandbox(std::string("the machine refuses a ramfs mount: ") + std::strerror(errno));
        }
        const Bytes plain = Pattern(77, 5);
        WriteBytes(folder + "/doc", plain);
        ASSERT_EQ(::chmod((folder + "/doc").c_str(), 0604), 0);
        errno = 0;
        ASSERT_EQ(::acl_extended_file((folder + "/doc").c_str()), -1);
        ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << std::strerror(errno);
        EXPECT_EQ(RunBatch(RunDirection::Encrypt, folder, {"doc"}, Key, box.logs + "/log"),
                  ExpectedLine(folder + "/doc", Encrypted));
        EXPECT_EQ(ReadBytes(folder + "/doc"), Transformed(plain, Key));
        EXPECT_EQ(StatusOf(folder + "/doc").st_mode & 07777, 0604u);
        EXPECT_EQ(Listing(folder), std::vector<std::string>{"doc"});
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

} // namespace
} // namespace corvane::test
