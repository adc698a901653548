#pragma once
// A basic format librarian that keeps its transform data in memory and
// records every call of the storage operations, for the tests of the format
// library.

#include <map>
#include <string>
#include <vector>

#include "slib/exceptions.h"
#include "vell3core/fl/basic_format_librarian.h"

namespace vell3::fl::testing {

class MemoryLibrarian : public BasicFormatLibrarian {
public:
    void refresh() override {}
    bool hasPendingChanges() override {
        slib::MutexLock lock(mutex);
        return modified;
    }
    void save() override {
        slib::MutexLock lock(mutex);
        modified = false;
    }

    // The storage calls in order: "store <key>", "erase <key>", "load <key>".
    std::vector<std::string> calls;
    // Keys of the data held, each with its transform.
    std::map<std::string, DoubleTransform> data;
    // When set, storeTransformData throws slib::BadStateException "full".
    bool failStores = false;

protected:
    void loadStoredTransformFloat(std::string key, FloatTransform& out) override {
        calls.push_back("loadf " + key);
        const DoubleTransform& wide = held(key);
        out.sampleRate = wide.sampleRate;
        out.start = wide.start;
        out.width = wide.width;
        out.filters.resize(wide.filters.getRows(), wide.filters.getCols());
        for (std::uint32_t i = 0; i < wide.filters.getCount(); ++i) {
            out.filters[i].resize(wide.filters[i].getLength());
            for (std::uint32_t k = 0; k < wide.filters[i].getLength(); ++k) {
                out.filters[i][k] = static_cast<float>(wide.filters[i][k]);
            }
        }
    }
    void loadStoredTransformDouble(std::string key, DoubleTransform& out) override {
        calls.push_back("load " + key);
        out = held(key);
    }
    std::string storeTransformData(const ConversionTag& tag,
                                   const DoubleTransform& transform) override {
        if (failStores) {
            throw slib::BadStateException("full");
        }
        const std::string key = tag.FromFormat + "_" + tag.ToFormat + "_" + tag.Method + "_" +
                                std::to_string(static_cast<int>(transform.sampleRate + 0.5));
        calls.push_back("store " + key);
        data[key] = transform;
        return key;
    }
    void eraseStoredTransform(std::string key) override {
        calls.push_back("erase " + key);
        data.erase(key);
    }

private:
    const DoubleTransform& held(const std::string& key) const {
        const auto found = data.find(key);
        if (found == data.end()) {
            throw slib::BadDataException("no data under '" + key + "'");
        }
        return found->second;
    }
};

}  // namespace vell3::fl::testing
