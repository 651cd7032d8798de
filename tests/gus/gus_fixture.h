// A modelled PC with a card and the GUS driver selected and initialised, for
// the driver's tests.
#pragma once

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "module/module.h"
#include "support/module_builders.h"

namespace gus_test {

class GusCard : public testing::Test {
protected:
    void SetUp() override { open(machine::Config{}); }
    void TearDown() override;

    // A fresh machine and the driver initialised on it, with ULTRASND set.
    void open(const machine::Config& config, const char* ultrasnd = "220,1,1,11,7");
    // The two halves of open: the fresh machine and driver state, then the
    // driver's initialisation.
    void prepare(const machine::Config& config, const char* ultrasnd = "220,1,1,11,7");
    void init();
    Module* load(const builders::Bytes& bytes, const char* name = "module.bin");

    bool open_ = false;
};

// Runs one tick of the driver as the last timer interrupt of a tick would,
// with interrupts disabled: a card interrupt it causes comes after it.
void driver_tick();

}  // namespace gus_test
