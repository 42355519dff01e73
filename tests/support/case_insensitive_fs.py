#!/usr/bin/python3
"""A folder served as a case-insensitive file system that keeps the case of names, as NTFS, an
SMB share or a Windows server's FTP and SFTP do: a name finds the entry whose name it equals
letter for letter in any case (Unicode's upper case, as NTFS's table folds: "ärger" is
"ÄRGER"), a file renamed over a name of another case takes the new one. For the tests of
publishing to such a target. Runs in the foreground until unmounted (fusermount -u MOUNT).

    case_insensitive_fs.py BACKING MOUNT
"""
import errno
import os
import sys

import fusepy
from fusepy import FUSE, FuseOSError, Operations


def folded(name):
    return name.upper()


class CaseInsensitive(Operations):
    def __init__(self, root):
        self.root = root

    def _real(self, path, last_may_be_new=True):
        """The backing path: each part matched to the entry of its folder whose name folds
        the same; a last part that matches none stays as given."""
        real = self.root
        parts = [p for p in path.split("/") if p]
        for i, part in enumerate(parts):
            try:
                names = os.listdir(real)
            except OSError:
                names = []
            match = next((n for n in names if n == part), None) or \
                next((n for n in names if folded(n) == folded(part)), None)
            if match is None:
                if i < len(parts) - 1 or not last_may_be_new:
                    return os.path.join(real, part, *parts[i + 1:])
                match = part
            real = os.path.join(real, match)
        return real

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._real(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return {k: getattr(st, k) for k in ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink",
                                            "st_size", "st_uid")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._real(path))

    def access(self, path, mode):
        if not os.access(self._real(path), mode):
            raise FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        os.chmod(self._real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._real(path), uid, gid)

    def mkdir(self, path, mode):
        os.mkdir(self._real(path), mode)

    def rmdir(self, path):
        os.rmdir(self._real(path))

    def unlink(self, path):
        os.unlink(self._real(path))

    def rename(self, old, new):
        source = self._real(old)
        target = self._real(new)
        wanted = os.path.join(os.path.dirname(target), os.path.basename(new))
        if os.path.exists(target) and target != wanted:
            if os.path.samefile(source, target):
                # Only the case changes: the entry is renamed in place.
                os.rename(source, wanted)
                return
            os.unlink(target)  # replaced: the new name is the one given
        os.rename(source, wanted)

    def utimens(self, path, times=None):
        os.utime(self._real(path), times)

    def truncate(self, path, length, fh=None):
        with open(self._real(path), "r+b") as f:
            f.truncate(length)

    def open(self, path, flags):
        return os.open(self._real(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        os.lseek(fh, offset, os.SEEK_SET)
        return os.read(fh, size)

    def write(self, path, data, offset, fh):
        os.lseek(fh, offset, os.SEEK_SET)
        return os.write(fh, data)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
                                            "f_files", "f_flag", "f_frsize", "f_namemax")}


if __name__ == "__main__":
    FUSE(CaseInsensitive(os.path.abspath(sys.argv[1])), sys.argv[2], foreground=True, nothreads=True)
