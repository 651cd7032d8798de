#include "machine/pic8259.h"

namespace machine {
namespace {

constexpr uint8_t CASCADE_LINE = 2;
// The BIOS unmasks the timer (line 0), the keyboard (line 1) and the
// cascade, and line 9, where the bus's IRQ 2 pin arrives on an AT: its entry
// passes that interrupt on to the IRQ 2 vector.
constexpr uint8_t BIOS_FIRST_MASK = 0xF8;
constexpr uint8_t BIOS_SECOND_MASK = 0xFD;

void reset_one(Pic8259& pic, uint8_t vector_base, uint8_t mask)
{
    pic = Pic8259{};
    pic.vector_base = vector_base;
    pic.mask = mask;
}

// The line whose request wins on one controller, or -1. A line in service
// blocks itself and every line of lower priority (fully nested mode).
int winning_line(const Pic8259& pic, uint8_t requests)
{
    uint8_t unmasked = requests & uint8_t(~pic.mask);
    if (!unmasked)
        return -1;  // the common case, asked at every port access
    for (int line = 0; line < 8; ++line) {
        uint8_t bit = uint8_t(1u << line);
        if (pic.in_service & bit)
            return -1;
        if (unmasked & bit)
            return line;
    }
    return -1;
}

int slave_line(const InterruptControllers& pics)
{
    return winning_line(pics.slave, pics.slave.request);
}

int master_line(const InterruptControllers& pics)
{
    uint8_t requests = pics.master.request;
    if (slave_line(pics) >= 0)
        requests |= uint8_t(1u << CASCADE_LINE);
    return winning_line(pics.master, requests);
}

void end_of_interrupt(Pic8259& pic, int line)
{
    if (line < 0) {  // non-specific: the highest-priority line in service
        for (int i = 0; i < 8; ++i) {
            if (pic.in_service & (1u << i)) {
                line = i;
                break;
            }
        }
        if (line < 0)
            return;
    }
    pic.in_service &= uint8_t(~(1u << line));
}

void write_command(Pic8259& pic, uint8_t value)
{
    if (value & 0x10) {  // ICW1: start of initialisation
        pic.mask = 0;
        pic.in_service = 0;
        pic.request = 0;
        pic.read_in_service = false;
        pic.expects_icw4 = (value & 0x01) != 0;
        pic.single = (value & 0x02) != 0;
        pic.init_step = 2;
        return;
    }
    if (value & 0x08) {  // OCW3
        if (value & 0x02)
            pic.read_in_service = (value & 0x01) != 0;
        return;
    }
    // OCW2: bits 7-5 select the command, bits 2-0 the line.
    switch (value & 0xE0) {
    case 0x20:  // non-specific EOI
    case 0xA0:  // rotate on non-specific EOI: the EOI part only
        end_of_interrupt(pic, -1);
        break;
    case 0x60:  // specific EOI
    case 0xE0:  // rotate on specific EOI: the EOI part only
        end_of_interrupt(pic, value & 0x07);
        break;
    default:  // priority rotation and automatic EOI modes are not modelled
        break;
    }
}

void write_data(Pic8259& pic, uint8_t value)
{
    switch (pic.init_step) {
    case 2:
        pic.vector_base = value & 0xF8;
        pic.init_step = pic.single ? (pic.expects_icw4 ? 4 : 0) : 3;
        return;
    case 3:
        pic.init_step = pic.expects_icw4 ? 4 : 0;
        return;
    case 4:
        pic.init_step = 0;
        return;
    default:
        pic.mask = value;
    }
}

Pic8259* controller_of(InterruptControllers& pics, uint16_t port)
{
    switch (port) {
    case 0x20: case 0x21: return &pics.master;
    case 0xA0: case 0xA1: return &pics.slave;
    default: return nullptr;
    }
}

}  // namespace

void pics_reset(InterruptControllers& pics)
{
    reset_one(pics.master, 0x08, BIOS_FIRST_MASK);
    reset_one(pics.slave, 0x70, BIOS_SECOND_MASK);
}

bool pics_write(InterruptControllers& pics, uint16_t port, uint8_t value)
{
    Pic8259* pic = controller_of(pics, port);
    if (!pic)
        return false;
    if (port & 1)
        write_data(*pic, value);
    else
        write_command(*pic, value);
    return true;
}

bool pics_read(InterruptControllers& pics, uint16_t port, uint8_t& value)
{
    Pic8259* pic = controller_of(pics, port);
    if (!pic)
        return false;
    if (port & 1)
        value = pic->mask;
    else
        value = pic->read_in_service ? pic->in_service : pic->request;
    return true;
}

void pics_raise(InterruptControllers& pics, uint8_t line)
{
    if (line < 8)
        pics.master.request |= uint8_t(1u << line);
    else if (line < 16)
        pics.slave.request |= uint8_t(1u << (line - 8));
}

bool pics_pending(const InterruptControllers& pics)
{
    return master_line(pics) >= 0;
}

uint8_t pics_acknowledge(InterruptControllers& pics)
{
    int line = master_line(pics);
    uint8_t bit = uint8_t(1u << line);
    pics.master.in_service |= bit;
    if (line != CASCADE_LINE) {
        pics.master.request &= uint8_t(~bit);
        return uint8_t(pics.master.vector_base + line);
    }
    int second = slave_line(pics);
    uint8_t second_bit = uint8_t(1u << second);
    pics.slave.in_service |= second_bit;
    pics.slave.request &= uint8_t(~second_bit);
    return uint8_t(pics.slave.vector_base + second);
}

}  // namespace machine
