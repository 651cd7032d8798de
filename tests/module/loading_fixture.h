// What the loader tests share: the three loaders and the recording driver in
// place, and loading built bytes through a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "dos/error_texts.h"
#include "module/loader.h"
#include "support/module_builders.h"
#include "support/recording_driver.h"

struct ModuleDeleter {
    void operator()(Module* m) const { free_module(m); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

class Loading : public ::testing::Test {
protected:
    void SetUp() override
    {
        builders::register_module_loaders();
        recording::use();
    }

    static ModulePtr load(const builders::Bytes& bytes)
    {
        const std::string path = builders::write_temp_file(bytes);
        return ModulePtr(load_module(path.c_str()));
    }

    static std::string error() { return last_error == nullptr ? "(none)" : last_error; }

    // One load measured for what it leaves behind: the module is freed again
    // and the recording driver's records are dropped before the heap is
    // counted, so only the system's own blocks count.
    struct Outcome {
        bool loaded;
        std::string error;
        size_t unloads;      // samples given back to the driver
        bool driver_empty;   // no sample left with the driver
        long heap_left;      // bytes of heap the load left in use
    };
    static Outcome load_and_release(const builders::Bytes& bytes, const char* name = "measured.bin")
    {
        const std::string path = builders::write_temp_file(bytes, name);
        recording::reset();
        const size_t before = builders::heap_in_use();
        Module* m = load_module(path.c_str());
        const bool loaded = m != nullptr;
        const char* text = last_error;
        free_module(m);
        const size_t unloads = recording::unloads().size();
        const bool empty = recording::live().empty();
        recording::reset();
        const long left = long(builders::heap_in_use()) - long(before);
        return {loaded, text == nullptr ? "(none)" : text, unloads, empty, left};
    }

    // Loads the bytes cut at every length from 0 to their size: each must load
    // or fail with a text the loaders can set, and leave no heap block and no
    // uploaded sample behind when it fails. Returns how many cuts loaded.
    static size_t load_every_cut(const builders::Bytes& bytes) { return load_cuts(bytes, 1); }

    // For large real files: every cut through the headers, then cuts spread
    // over the rest (about 300), always including the cut one byte short.
    static size_t load_every_cut_sparse(const builders::Bytes& bytes)
    {
        return load_cuts(bytes, bytes.size() / 300 + 1);
    }

    static size_t load_cuts(const builders::Bytes& bytes, size_t step_after_headers)
    {
        constexpr size_t HEADERS = 1200;
        static const std::set<std::string> texts = {
            "Error allocating structure", "Error loading pattern", "Error loading track",
            "Error loading header", "Unknown module format", "Error loading sampleinfo",
            "Unknown module format.",
        };
        size_t loaded = 0;
        for (size_t cut = 0; cut <= bytes.size();
             cut += cut < HEADERS || cut + 1 >= bytes.size() ? 1 : step_after_headers) {
            if (cut > HEADERS && cut + step_after_headers > bytes.size() && cut + 1 < bytes.size())
                cut = bytes.size() - 1;
            const builders::Bytes part(bytes.begin(), bytes.begin() + long(cut));
            const Outcome outcome = load_and_release(part, "cut.bin");
            if (outcome.loaded)
                ++loaded;
            else
                EXPECT_EQ(texts.count(outcome.error), 1u) << "cut at " << cut << ": " << outcome.error;
            EXPECT_EQ(outcome.heap_left, 0) << "cut at " << cut;
            EXPECT_TRUE(outcome.driver_empty) << "cut at " << cut;
        }
        return loaded;
    }
};
