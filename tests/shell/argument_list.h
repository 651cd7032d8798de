// An argument list owned by a test, with argv[0] ("plinkar") in front, in
// the form the program's entry and its scanners take.
#pragma once

#include <string>
#include <vector>

struct ArgumentList {
    std::vector<std::string> texts;
    std::vector<char*> pointers;  // into texts, null-terminated

    explicit ArgumentList(std::vector<std::string> arguments) : texts{"plinkar"}
    {
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return int(texts.size()); }
    char** argv() { return pointers.data(); }
};
