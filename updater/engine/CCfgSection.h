#pragma once
#include <string>
#include <vector>

#include "updater/engine/CNameTable.h"

class CCfgLine;

// One section of a configuration file: its keys (first definition wins) and its lines in
// file order. The lines belong to the CCfgFile.
struct CCfgSection
{
    explicit CCfgSection(std::string sectionName) : name(std::move(sectionName)) {}
    CCfgSection(const CCfgSection&) = delete;
    CCfgSection& operator=(const CCfgSection&) = delete;

    std::string name;
    CNameTable<CCfgLine> keys;
    std::vector<CCfgLine*> lines;
};
