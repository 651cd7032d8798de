// Directory search through DOS (int 21h: 1Ah set the DTA, 4Eh find first,
// 4Fh find next), each search with a DTA of its own.
#include "dos/dos.h"
#include "dos/dos/real_mode.h"

namespace {

constexpr uint8_t SET_DTA = 0x1A;
constexpr uint8_t FIND_FIRST = 0x4E;
constexpr uint8_t FIND_NEXT = 0x4F;

// The disk transfer area DOS fills in: its own search state, then the
// entry found.
struct DiskTransferArea {
    uint8_t reserved[21];
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];
} __attribute__((packed));
static_assert(sizeof(DiskTransferArea) == 43);

struct Search {
    bool in_use;
    uint8_t attributes;
    DiskTransferArea dta;
};

// The system runs one search at a time; the rest are for good measure.
constexpr uint8_t SEARCH_MAX = 4;
Search searches[SEARCH_MAX];

bool is_dot_entry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool is_wanted(const Search& search)
{
    if (is_dot_entry(search.dta.name))
        return false;
    return (search.dta.attributes & DOS_ATTR_DIRECTORY) == 0 || (search.attributes & DOS_ATTR_DIRECTORY) != 0;
}

void set_dta(Search& search)
{
    RealRegisters regs = dos_registers(SET_DTA);
    regs.edx = uint16_t(reinterpret_cast<uintptr_t>(&search.dta));
    dos_call(regs);
}

// A record that is new to the search may hold anything: only a pointer to
// one of the searches is one.
void end_search(DosFindRecord* record)
{
    for (Search& search : searches)
        if (record->search == &search)
            search.in_use = false;
    record->search = nullptr;
}

Search* take_search(DosFindRecord* record)
{
    end_search(record);
    for (Search& search : searches)
        if (!search.in_use) {
            search.in_use = true;
            record->search = &search;
            return &search;
        }
    return nullptr;
}

// Walks DOS's matches to the next wanted one; closes the search at the end.
int next_wanted(DosFindRecord* record, bool found)
{
    Search* search = static_cast<Search*>(record->search);
    while (found) {
        if (is_wanted(*search)) {
            uint16_t i = 0;
            for (; i < sizeof search->dta.name && search->dta.name[i] != '\0'; ++i)
                record->name[i] = search->dta.name[i];
            record->name[i] = '\0';
            return 1;
        }
        set_dta(*search);
        RealRegisters regs = dos_registers(FIND_NEXT);
        found = dos_call(regs);
    }
    end_search(record);
    return 0;
}

}  // namespace

int dos_find_first(const char* pattern, uint8_t attributes, DosFindRecord* record)
{
    if (record == nullptr)
        return 0;
    record->name[0] = '\0';
    Search* search = take_search(record);
    if (pattern == nullptr || search == nullptr) {
        end_search(record);
        return 0;
    }
    search->attributes = attributes;
    set_dta(*search);
    FarAddress name = far_address(pattern);
    RealRegisters regs = dos_registers(FIND_FIRST);
    regs.ecx = attributes;
    regs.ds = name.segment;
    regs.edx = name.offset;
    return next_wanted(record, dos_call(regs));
}

int dos_find_next(DosFindRecord* record)
{
    if (record == nullptr || record->search == nullptr)
        return 0;
    Search* search = static_cast<Search*>(record->search);
    set_dta(*search);
    RealRegisters regs = dos_registers(FIND_NEXT);
    return next_wanted(record, dos_call(regs));
}
