// Files through DOS handles (int 21h: 3Dh open, 3Fh read, 42h seek, 3Eh
// close), opened read-only. Single bytes come from a small read-ahead buffer
// per file, so a loader that reads byte by byte does not call DOS each time.
#include "dos/dos.h"
#include "dos/dos/real_mode.h"

constexpr uint16_t READ_AHEAD_BYTES = 512;

struct DosFile {
    bool in_use;
    uint16_t handle;
    uint16_t buffered;  // bytes in buffer
    uint16_t next;      // the next unread one
    uint8_t buffer[READ_AHEAD_BYTES];
};

namespace {

constexpr uint8_t OPEN_FILE = 0x3D;
constexpr uint8_t CLOSE_FILE = 0x3E;
constexpr uint8_t READ_FILE = 0x3F;
constexpr uint8_t SEEK_FILE = 0x42;
constexpr uint8_t OPEN_READ_ONLY = 0x00;
// The most DOS reads in one call at a normalised segment:offset without
// the offset wrapping.
constexpr uint16_t READ_CALL_MAX = 0xFFF0;

// The system keeps one module file open at a time; a few more cost little.
constexpr uint8_t FILE_MAX = 4;
DOS_ABOVE_SEGMENT DosFile files[FILE_MAX];

uint16_t read_handle(uint16_t handle, void* target, uint16_t count)
{
    FarAddress address = far_address(target);
    RealRegisters regs = dos_registers(READ_FILE);
    regs.ebx = handle;
    regs.ecx = count;
    regs.ds = address.segment;
    regs.edx = address.offset;
    return dos_call(regs) ? uint16_t(regs.eax) : 0;
}

int32_t seek_handle(uint16_t handle, int32_t offset, uint8_t origin)
{
    RealRegisters regs = dos_registers(SEEK_FILE);
    regs.eax |= origin;
    regs.ebx = handle;
    regs.ecx = uint32_t(offset) >> 16;
    regs.edx = uint32_t(offset) & 0xFFFF;
    if (!dos_call(regs))
        return -1;
    return int32_t((regs.edx & 0xFFFF) << 16 | (regs.eax & 0xFFFF));
}

uint16_t unread(const DosFile* file)
{
    return uint16_t(file->buffered - file->next);
}

void drop_buffer(DosFile* file)
{
    file->buffered = 0;
    file->next = 0;
}

}  // namespace

DosFile* dos_open_read(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    DosFile* file = nullptr;
    for (DosFile& candidate : files)
        if (!candidate.in_use && file == nullptr)
            file = &candidate;
    if (file == nullptr)
        return nullptr;
    FarAddress name = far_address(path);
    RealRegisters regs = dos_registers(OPEN_FILE);
    regs.eax |= OPEN_READ_ONLY;
    regs.ds = name.segment;
    regs.edx = name.offset;
    if (!dos_call(regs))
        return nullptr;
    file->in_use = true;
    file->handle = uint16_t(regs.eax);
    drop_buffer(file);
    return file;
}

uint16_t dos_read(DosFile* file, void* buffer, uint16_t count)
{
    if (file == nullptr || buffer == nullptr)
        return 0;
    uint8_t* target = static_cast<uint8_t*>(buffer);
    uint16_t done = 0;
    uint16_t from_buffer = unread(file) < count ? unread(file) : count;
    __builtin_memcpy(target, file->buffer + file->next, from_buffer);
    file->next = uint16_t(file->next + from_buffer);
    done = from_buffer;
    while (done < count) {
        uint16_t want = uint16_t(count - done) < READ_CALL_MAX ? uint16_t(count - done) : READ_CALL_MAX;
        uint16_t got = read_handle(file->handle, target + done, want);
        done = uint16_t(done + got);
        if (got < want)
            break;
    }
    return done;
}

int16_t dos_read_byte(DosFile* file)
{
    if (file == nullptr)
        return -1;
    if (unread(file) == 0) {
        file->next = 0;
        file->buffered = read_handle(file->handle, file->buffer, sizeof file->buffer);
        if (file->buffered == 0)
            return -1;
    }
    return file->buffer[file->next++];
}

int32_t dos_tell(DosFile* file)
{
    if (file == nullptr)
        return -1;
    int32_t position = seek_handle(file->handle, 0, DOS_SEEK_CUR);
    return position < 0 ? -1 : position - unread(file);
}

int32_t dos_seek(DosFile* file, int32_t offset, DosSeekOrigin origin)
{
    if (file == nullptr || origin < DOS_SEEK_SET || origin > DOS_SEEK_END)
        return -1;
    if (origin == DOS_SEEK_CUR)
        offset -= unread(file);
    // DOS moves before the start without complaint and reports a huge
    // position; that is an error here, as on the host, and the file stays
    // where it was.
    int32_t before = dos_tell(file);
    int32_t position = seek_handle(file->handle, offset, uint8_t(origin));
    if (position < 0) {
        if (before >= 0)
            seek_handle(file->handle, before + unread(file), DOS_SEEK_SET);
        return -1;
    }
    drop_buffer(file);
    return position;
}

void dos_rewind(DosFile* file)
{
    dos_seek(file, 0, DOS_SEEK_SET);
}

void dos_close(DosFile* file)
{
    if (file == nullptr || !file->in_use)
        return;
    RealRegisters regs = dos_registers(CLOSE_FILE);
    regs.ebx = file->handle;
    dos_call(regs);
    file->in_use = false;
}
