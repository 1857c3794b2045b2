/*
 * Checks RealFileSystems, which reads text in the /proc/self/mountinfo layout. It returns the file
 * systems it counts as real, each with its mount point, type, major:minor device and source. Whole
 * tables of a host and of a container are fed in, along with small made-up tables, and each result
 * is compared as one text line per file system. The results show that a device is listed once, the
 * root comes first, and the rest keep table order. A mount covered by a later one at the same
 * point gives way to it, and lines lacking a type or the " - " separator are skipped.
 */
#include "drives/file_systems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra {
namespace {

// A Debian host with LVM, systemd's runtime mounts, a desktop session,
// Docker on a disk of its own and a snap.
const char kHostTable[] =
    "22 28 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "23 28 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev "
    "rw,size=4008012k,nr_inodes=1002003,mode=755,inode64\n"
    "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts "
    "rw,gid=5,mode=620,ptmxmode=000\n"
    "26 28 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs "
    "rw,size=805064k,mode=755,inode64\n"
    "28 1 254:1 / / rw,relatime shared:1 - ext4 /dev/mapper/vg0-root rw,errors=remount-ro\n"
    "30 24 0:25 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,inode64\n"
    "31 26 0:26 / /run/lock rw,nosuid,nodev,noexec,relatime shared:6 - tmpfs tmpfs "
    "rw,size=5120k,inode64\n"
    "32 22 0:27 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n"
    "33 22 0:28 / /sys/fs/pstore rw,nosuid,nodev,noexec,relatime shared:10 - pstore pstore rw\n"
    "34 22 0:29 / /sys/firmware/efi/efivars rw,nosuid,nodev,noexec,relatime shared:11 - efivarfs "
    "efivarfs rw\n"
    "36 23 0:31 / /proc/sys/fs/binfmt_misc rw,relatime shared:14 - autofs systemd-1 "
    "rw,fd=30,pgrp=1,timeout=0,minproto=5,maxproto=5,direct,pipe_ino=15417\n"
    "37 24 0:20 / /dev/mqueue rw,nosuid,nodev,noexec,relatime shared:15 - mqueue mqueue rw\n"
    "60 26 0:35 / /run/credentials/systemd-sysusers.service ro,nosuid,nodev,noexec,relatime "
    "shared:21 - ramfs ramfs rw,mode=700\n"
    "62 28 8:1 / /boot rw,relatime shared:30 - ext2 /dev/sda1 rw\n"
    "64 62 8:2 / /boot/efi rw,relatime shared:32 - vfat /dev/sda2 "
    "rw,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=mixed,utf8\n"
    "66 28 254:2 / /home rw,relatime shared:34 - ext4 /dev/mapper/vg0-home rw\n"
    "68 28 254:4 / /var/lib/docker rw,relatime shared:36 - ext4 /dev/mapper/vg0-docker rw\n"
    "70 28 0:40 / /srv rw,relatime shared:38 - tmpfs tmpfs rw,size=102400k,inode64\n"
    // A bind mount of another directory of the root file system.
    "72 28 254:1 /srv/export /mnt/export rw,relatime shared:1 - ext4 /dev/mapper/vg0-root "
    "rw,errors=remount-ro\n"
    "74 28 8:17 / /mnt/backup\\040disk rw,relatime shared:40 - xfs /dev/sdb1 rw,noquota\n"
    "76 28 0:50 / /mnt/nas rw,relatime shared:42 - cifs //nas/public\\040share "
    "rw,vers=3.1.1,cache=strict,username=backup\n"
    // The home file system mounted a second time.
    "78 28 254:2 / /var/home-again rw,relatime shared:34 - ext4 /dev/mapper/vg0-home rw\n"
    "80 68 0:45 / /var/lib/docker/overlay2/3f1c9e/merged rw,relatime - overlay overlay "
    "rw,lowerdir=/var/lib/docker/overlay2/l/AB:/var/lib/docker/overlay2/l/CD,"
    "upperdir=/var/lib/docker/overlay2/3f1c9e/diff,workdir=/var/lib/docker/overlay2/3f1c9e/work\n"
    "81 68 0:51 / /var/lib/docker/containers/3f1c9e/mounts/shm rw,nosuid,nodev,noexec,relatime "
    "shared:52 - tmpfs shm rw,size=65536k,inode64\n"
    "82 28 7:0 / /snap/core22/1380 ro,nodev,relatime shared:44 - squashfs /dev/loop0 "
    "ro,errors=continue,threads=single\n"
    "83 28 0:53 / /snap/lxd/24061 ro,nodev,relatime shared:45 - fuse.snapfuse snapfuse "
    "ro,user_id=0,group_id=0\n"
    "86 26 0:47 / /run/user/1000 rw,nosuid,nodev,relatime shared:46 - tmpfs tmpfs "
    "rw,size=805060k,nr_inodes=201265,mode=700,uid=1000,gid=1000,inode64\n"
    "88 86 0:48 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:48 - fuse.gvfsd-fuse "
    "gvfsd-fuse rw,user_id=1000,group_id=1000\n"
    "90 36 0:49 / /proc/sys/fs/binfmt_misc rw,nosuid,nodev,noexec,relatime shared:50 - "
    "binfmt_misc binfmt_misc rw\n"
    "91 28 0:54 / /media/cdrom ro,nosuid,nodev,relatime shared:54 - iso9660 /dev/sr0 ro\n";

// A Docker container on that host: its overlay root, the runtime's own
// mounts, four tmpfs mounts and a directory of the host bound in.
const char kContainerTable[] =
    "540 460 0:52 / / rw,relatime master:280 - overlay overlay "
    "rw,lowerdir=/var/lib/docker/overlay2/l/AB,upperdir=/var/lib/docker/overlay2/9e1/diff,"
    "workdir=/var/lib/docker/overlay2/9e1/work\n"
    "541 540 0:55 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "542 540 0:56 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755,inode64\n"
    "543 542 0:57 / /dev/pts rw,nosuid,noexec,relatime - devpts devpts "
    "rw,gid=5,mode=620,ptmxmode=666\n"
    "544 540 0:58 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro\n"
    "545 544 0:29 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup "
    "rw,nsdelegate,memory_recursiveprot\n"
    "546 542 0:54 / /dev/mqueue rw,nosuid,nodev,noexec,relatime - mqueue mqueue rw\n"
    "547 542 0:59 / /dev/shm rw,nosuid,nodev,noexec,relatime - tmpfs shm rw,size=65536k\n"
    "548 540 254:1 /var/lib/docker/containers/9e1f/resolv.conf /etc/resolv.conf rw,relatime - "
    "ext4 /dev/mapper/vg0-root rw,errors=remount-ro\n"
    "549 540 254:1 /var/lib/docker/containers/9e1f/hostname /etc/hostname rw,relatime - ext4 "
    "/dev/mapper/vg0-root rw,errors=remount-ro\n"
    "550 540 254:1 /var/lib/docker/containers/9e1f/hosts /etc/hosts rw,relatime - ext4 "
    "/dev/mapper/vg0-root rw,errors=remount-ro\n"
    "551 540 0:60 / /srv rw,relatime - tmpfs tmpfs rw,size=65536k,inode64\n"
    "552 540 0:61 / /data rw,relatime - tmpfs tmpfs rw,inode64\n"
    "553 540 0:62 / /var/tmp rw,relatime - tmpfs tmpfs rw,inode64\n"
    "554 540 0:63 / /home rw,relatime - tmpfs tmpfs rw,inode64\n"
    "555 540 254:1 /srv/share /mnt/share rw,relatime - ext4 /dev/mapper/vg0-root rw\n"
    "461 541 0:55 /bus /proc/bus ro,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "462 541 0:56 /null /proc/kcore rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755,inode64\n"
    "463 544 0:64 / /sys/firmware ro,relatime - tmpfs tmpfs ro,inode64\n";

// Joins the four fields with " | " so a whole result compares as one vector of strings, keeping
// its order, and a mismatch prints readably.
std::vector<std::string> Described(const std::vector<FileSystem>& file_systems) {
  std::vector<std::string> out;
  for (const FileSystem& f : file_systems)
    out.push_back(f.mount_point + " | " + f.fs_type + " | " + f.device + " | " + f.source);
  return out;
}

// The host's pseudo file systems are left out: sysfs, proc, devtmpfs, devpts, cgroup2, mqueue,
// binfmt_misc and the like. So are the tmpfs mounts under /run and /dev, the read-only CD and
// snaps, the Docker overlay and its shm, and the gvfs FUSE mount. The tmpfs at /srv and the
// network share are kept. The bind mount at /mnt/export and the second home mount share their
// devices with / and /home, and so give way to them.
TEST(FileSystems, AHostListsItsDisksOnceEach) {
  // The mountinfo escape \040 in /mnt/backup\040disk and in the cifs source comes out as a space
  // in both the mount point and the source.
  EXPECT_EQ(Described(RealFileSystems(kHostTable)),
            (std::vector<std::string>{
                "/ | ext4 | 254:1 | /dev/mapper/vg0-root",
                "/boot | ext2 | 8:1 | /dev/sda1",
                "/boot/efi | vfat | 8:2 | /dev/sda2",
                "/home | ext4 | 254:2 | /dev/mapper/vg0-home",
                "/var/lib/docker | ext4 | 254:4 | /dev/mapper/vg0-docker",
                "/srv | tmpfs | 0:40 | tmpfs",
                "/mnt/backup disk | xfs | 8:17 | /dev/sdb1",
                "/mnt/nas | cifs | 0:50 | //nas/public share",
            }));
}

// The container's overlay root is not listed, nor are its proc, sys, dev and shm mounts, nor the
// three /etc files bound in from the host's root device. The four tmpfs mounts and /mnt/share,
// from that same device, are listed. Entries 461 to 463 sit last in the table though their ids are
// lower, and are left out too.
TEST(FileSystems, AContainerListsItsOwnMountsButNotTheRuntimes) {
  EXPECT_EQ(Described(RealFileSystems(kContainerTable)),
            (std::vector<std::string>{
                "/srv | tmpfs | 0:60 | tmpfs",
                "/data | tmpfs | 0:61 | tmpfs",
                "/var/tmp | tmpfs | 0:62 | tmpfs",
                "/home | tmpfs | 0:63 | tmpfs",
                "/mnt/share | ext4 | 254:1 | /dev/mapper/vg0-root",
            }));
}

// Device 8:17 is mounted at /srv/projects before /srv and keeps /srv. Device 8:33 is mounted at /b
// and /a, of equal length, and keeps /b, the earlier one. Device 8:1 keeps / over /home. The root,
// sixth in the table, comes out first, and /srv takes its own place after /data, not that of
// /srv/projects.
TEST(FileSystems, EachDeviceKeepsItsShortestMountPointAndTheRootComesFirst) {
  // The last three lines are broken: one has no fields at all, one has nothing after the " - "
  // separator, and one has no separator. Each is dropped without disturbing the lines around it.
  const std::string table =
      "40 22 8:17 /projects /srv/projects rw - xfs /dev/sdb1 rw\n"
      "41 22 0:40 / /data rw - tmpfs tmpfs rw\n"
      "42 22 8:17 / /srv rw - xfs /dev/sdb1 rw\n"
      "43 22 8:33 / /b rw - ext4 /dev/sdc1 rw\n"
      "44 22 8:33 / /a rw - ext4 /dev/sdc1 rw\n"
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "45 22 8:1 /home /home rw - ext4 /dev/sda1 rw\n"
      "no mountinfo line\n"
      "46 22 8:49 / /no-type rw - \n"
      "47 22 8:50 / /no-separator rw ext4 /dev/sdd2 rw\n";
  EXPECT_EQ(Described(RealFileSystems(table)), (std::vector<std::string>{
                                                   "/ | ext4 | 8:1 | /dev/sda1",
                                                   "/data | tmpfs | 0:40 | tmpfs",
                                                   "/srv | xfs | 8:17 | /dev/sdb1",
                                                   "/b | ext4 | 8:33 | /dev/sdc1",
                                               }));
}

// The listed root is 8:2, the one mounted last. What is kept depends on the parent id, not the
// path: /srv/data names parent 30, the covered xfs, and is dropped, while /srv/cache names 32, the
// tmpfs on top, and stays.
TEST(FileSystems, MountsNoPathReachesAreLeftOut) {
  // /srv is covered by a later mount at the same point, which takes its
  // place; /srv/data sat on the covered one and is out of reach with it.
  // The root is mounted twice over itself, as a container's can be.
  const std::string table =
      "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "22 21 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "30 22 8:17 / /srv rw - xfs /dev/sdb1 rw\n"
      "31 30 8:33 / /srv/data rw - xfs /dev/sdc1 rw\n"
      "32 30 0:41 / /srv rw - tmpfs tmpfs rw\n"
      "33 32 0:42 / /srv/cache rw - tmpfs tmpfs rw\n"
      // Parents that form a loop, as only a broken table has them.
      "50 51 0:50 / /loop/a rw - tmpfs tmpfs rw\n"
      "51 50 0:51 / /loop/b rw - tmpfs tmpfs rw\n";
  // Both loop entries are listed in table order, so a cycle of parents neither drops them nor
  // keeps RealFileSystems from returning.
  EXPECT_EQ(Described(RealFileSystems(table)), (std::vector<std::string>{
                                                   "/ | ext4 | 8:2 | /dev/sda2",
                                                   "/srv | tmpfs | 0:41 | tmpfs",
                                                   "/srv/cache | tmpfs | 0:42 | tmpfs",
                                                   "/loop/a | tmpfs | 0:50 | tmpfs",
                                                   "/loop/b | tmpfs | 0:51 | tmpfs",
                                               }));
}

}  // namespace
}  // namespace kelvra
