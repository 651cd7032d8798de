/*
 * Gives each GUS test a newly installed machine and driver globals reset by hand, since globals
 * outlive a test; open_ records whether a successful driver_init still needs its driver_exit.
 */
#include "gus_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/error_texts.h"
#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "module/loader.h"
#include "module/loaders/mod_loader.h"
#include "module/loaders/s3m_loader.h"

namespace gus_test {
namespace {

void register_plugins_once()
{
    static bool done = false;
    if (done)
        return;
    loader_register(&mod_loader);
    loader_register(&s3m_loader);
    driver_register(&gus_driver);
    sample_store = SampleStore{driver_sample_load, driver_sample_unload};
    done = true;
}

}  // namespace

void GusCard::TearDown()
{
    if (open_)
        driver_exit();
    set_player_tick_hook(nullptr);
}

void GusCard::open(const machine::Config& config, const char* ultrasnd)
{
    prepare(config, ultrasnd);
    init();
}

void GusCard::prepare(const machine::Config& config, const char* ultrasnd)
{
    register_plugins_once();
    // A test that calls open or prepare after SetUp has a driver running, which must exit before
    // install brings in the new machine.
    if (open_)
        driver_exit();
    open_ = false;
    machine::install(config);
    setenv("ULTRASND", ultrasnd, 1);
    std::memset(gus_card_address, 0, sizeof gus_card_address);
    gus_tick_divider = 0;
    tempo_bpm = 125;
    master_volume = 80;
    device_number = 0;
}

void GusCard::init()
{
    // A failed assertion returns here with open_ still false, so TearDown skips driver_exit.
    ASSERT_EQ(driver_init(), 1) << last_error;
    open_ = true;
}

Module* GusCard::load(const builders::Bytes& bytes, const char* name)
{
    std::string path = builders::write_temp_file(bytes, name);
    return load_module(path.c_str());
}

void driver_tick()
{
    bool enabled = machine::interrupt_flag();
    machine::set_interrupt_flag(false);
    // With 4 interrupts per tick this sets 3, so the single call below stands as the fourth.
    gus_tick_divider = uint16_t(gus_interrupts_per_tick - 1);
    gus_timer_tick();
    machine::set_interrupt_flag(enabled);
}

}  // namespace gus_test
