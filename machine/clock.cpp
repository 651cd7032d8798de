// Emulated time: the devices run up to the CPU's time whenever the CPU
// reaches a platform call, frame by frame for the card's output, and
// interrupts are taken at the instants their causes arise.
#include <algorithm>

#include "machine/pc.h"

namespace machine {
namespace {

// Frames rendered per block before they go to the audio output, and the
// most frames that wait to be rendered.
constexpr uint32_t BLOCK_FRAMES = 1024;

float mix_block[BLOCK_FRAMES * 2];
int16_t out_block[BLOCK_FRAMES * 2];

// Renders `due` frames a block at a time; returns false when it stopped
// early at a frame that raised an interrupt (devices_ns is then that
// frame's time).
bool render_frames(Pc& m, uint64_t due)
{
    Gf1Card& card = m.card;
    if (due > 0)
        m.wait_limit_known = false;
    while (due > 0) {
        uint32_t wanted = uint32_t(std::min<uint64_t>(due, BLOCK_FRAMES));
        std::fill(mix_block, mix_block + wanted * 2, 0.0f);
        uint32_t rendered = card_render(card, mix_block, wanted);
        card_output(card, mix_block, out_block, rendered);
        card_count_frames(card, rendered);
        audio_push(out_block, rendered, card_rate(card));
        due -= rendered;
        if (rendered < wanted) {
            m.devices_ns = std::max(m.devices_ns, card_frame_time(card, card.frames_since_origin - 1));
            return false;
        }
    }
    return true;
}

// Frames may wait while they would sound the same rendered later: the
// voices' registers stay as they are (the card renders the waiting frames
// before an access changes them), none of the frames sets an interrupt
// flag, and no DMA writes card memory meanwhile. Rendered at the next
// change or once a block has gathered (the sink then has its frames at most
// a block late, and all of them when it is finished or replaced), a span
// comes out of one pass per voice instead of a frame or two between the
// port accesses of a tick; each frame's sum over the voices is the same in
// any pass.
void know_wait_limit(Pc& m)
{
    if (m.wait_limit_known)
        return;
    Gf1Card& card = m.card;
    uint32_t ahead = std::min<uint32_t>(card_frames_before_flag(card), BLOCK_FRAMES);
    m.wait_limit_frames = card.frames_since_origin + ahead;
    m.wait_limit_ns = card_frame_time(card, m.wait_limit_frames);
    m.voices_read_memory = card_voices_read_memory(card);
    m.wait_limit_known = true;
}

// A transfer into card memory changes the frames only while a voice reads
// it: during the start-up's upload the voices are silent and still, so the
// frames of the upload may wait like any others.
bool dma_writes_what_plays(Pc& m)
{
    if (!card_dma_active(m.card))
        return false;
    know_wait_limit(m);
    return m.voices_read_memory;
}

// The frames due by the devices' time, which have waited. Before the
// devices first run (at time 0) nothing has waited: the first frame, due
// at 0, goes out with the first run, to the sink of that moment.
void render_waited(Pc& m)
{
    if (m.devices_ns > 0)
        render_frames(m, card_frames_waiting(m.card, m.devices_ns));
}

// Renders the frames due up to `until`, or lets them wait; returns false
// when it stopped early at a frame that raised an interrupt.
bool render_until(Pc& m, uint64_t until)
{
    if (dma_writes_what_plays(m)) {
        render_waited(m);  // the transfer may write what they play
    } else {
        know_wait_limit(m);
        if (until < m.wait_limit_ns)
            return true;
        // The frames up to the step are rendered as waited; those of the
        // step as they fall due, as a frame that sets a flag needs.
        render_waited(m);
    }
    return render_frames(m, card_frames_waiting(m.card, until));
}

// One step of the devices towards `until`: frames, then the timer and DMA
// events due at the step's end.
void run_step(Pc& m, uint64_t until)
{
    uint64_t step_end = std::min(until, card_next_event_ns(m.card, m.dma));
    step_end = std::max(step_end, m.devices_ns);
    if (!render_until(m, step_end))
        return;
    m.devices_ns = step_end;
    card_run_events(m.card, m.dma, m.conventional.data(), step_end);
}

// Up to when the devices would do nothing but let time pass and move the
// bytes of a transfer: no frame is due that could not wait, no timer
// expires, and a transfer, if one runs, only moves bytes from host memory
// into card memory that no voice reads (as during the start-up's upload,
// whose wait lets the devices run ten microseconds at a time).
uint64_t quiet_until(Pc& m)
{
    m.quiet_transfer = card_dma_active(m.card);
    if (m.tracing)
        return m.devices_ns;  // each access is recorded on the full way
    if (m.quiet_transfer && dma_writes_what_plays(m))
        return m.devices_ns;
    know_wait_limit(m);
    uint64_t quiet = std::min(m.wait_limit_ns, card_next_timer_ns(m.card));
    return m.quiet_transfer ? std::min(quiet, card_dma_run_end_ns(m.card, m.dma)) : quiet;
}

}  // namespace

void render_waiting_frames()
{
    Pc* m = installed_pc();
    if (m == nullptr)
        return;
    render_waited(*m);
    m->wait_limit_known = false;  // the voices are about to change
    m->quiet_until_ns = std::min(m->quiet_until_ns, m->card.next_frame_ns);
    if (m->quiet_transfer)
        m->quiet_until_ns = m->devices_ns;  // the voices may come to read what it writes
}

void render_frames_reading_memory()
{
    Pc* m = installed_pc();
    if (m == nullptr)
        return;
    know_wait_limit(*m);
    if (m->voices_read_memory)
        render_waiting_frames();
}

void route_card_interrupt()
{
    Pc& m = pc();
    uint8_t line = card_take_irq_edge(m.card);
    if (line)
        pics_raise(m.pics, line);
}

void advance_to(uint64_t until_ns)
{
    Pc& m = pc();
    while (m.devices_ns < until_ns) {
        if (until_ns < quiet_until(m)) {
            pass_quiet_time(m, until_ns);
            if (m.now_ns < until_ns)
                m.now_ns = until_ns;
            audio_pace(until_ns);
            break;
        }
        run_step(m, until_ns);
        if (m.now_ns < m.devices_ns)
            m.now_ns = m.devices_ns;
        route_card_interrupt();
        deliver_interrupts();
        audio_pace(m.devices_ns);
    }
    if (m.now_ns < until_ns)
        m.now_ns = until_ns;
    route_card_interrupt();
    deliver_interrupts();
    m.quiet_until_ns = quiet_until(m);
}

std::atomic<PlatformCallHook> platform_call_hook = nullptr;

void set_platform_call_hook(PlatformCallHook hook)
{
    platform_call_hook.store(hook, std::memory_order_relaxed);
}

void run_devices()
{
    advance_to(pc().now_ns);
}

uint64_t now_ns()
{
    return pc().now_ns;
}

void delay_us(uint32_t microseconds)
{
    at_platform_call();
    Pc& m = pc();
    advance_to(m.now_ns + uint64_t(microseconds) * 1000);
}

void idle()
{
    at_platform_call();
    Pc& m = pc();
    uint64_t until = m.now_ns + IDLE_STEP_NS;
    if (m.quiet_transfer && quiet_through(m, until)) {
        // A wait for the upload: the bytes move and the clock with them.
        // Nothing else happens, and nothing an interrupt depends on has
        // changed since the devices last ran (as after a plain access).
        pass_quiet_time(m, until);
        m.now_ns = until;
        audio_pace(until);
        return;
    }
    advance_to(until);
    // The waits of an upload into silent voices end in silence: their frames
    // go out once a block has gathered or the transfer has ended.
    if (!card_dma_active(m.card))
        render_waiting_frames();
}

}  // namespace machine
