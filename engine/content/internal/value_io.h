// Reading and writing reflected values as JSON, driven only by their ValueType (no per-type code).
// The file forms are listed in docs/content.md: numbers, strings, [x, y, z] vectors, Euler-degree
// rotations, colours as [r, g, b, a] or "#rrggbb(aa)", curves as key lists, records as objects,
// lists as arrays, {"ref": "id"} for same-file references and path strings for assets.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/content/reflect.h"

namespace anvil {

struct ValueReader {
    // Reports a problem at a field path ("targets[2].pivot").
    std::function<void(const std::string& fieldPath, const std::string& message)> error;
    // Points a reference value at the target named by `ref` (the {"ref": ...} object); returns an
    // error message or the empty string. Unset: references are refused.
    std::function<std::string(const ValueType&, void* value, const nlohmann::json& ref)> resolveRef;
    // Loads and sets an asset reference; returns an error message or the empty string.
    std::function<std::string(const ValueType&, void* value, const std::string& path)> resolveAsset;

    // Reads `j` into `value`; every mismatch is reported (the load that hit it fails).
    // Returns false when anything was reported.
    bool read(const ValueType& type, void* value, const nlohmann::json& j,
              const std::string& fieldPath) const;
    // Reads the "fields" object of an instance: every key must be a field of `type`.
    bool readFields(const TypeInfo& type, void* instance, const nlohmann::json& fields,
                    const std::string& prefix) const;

private:
    bool fail(const std::string& fieldPath, const std::string& message) const;
    bool mismatch(const ValueType& type, const nlohmann::json& j, const std::string& fieldPath) const;
    // The steps of read for the kinds that take more than a check and a copy.
    bool readInt(const ValueType& type, void* value, const nlohmann::json& j,
                 const std::string& fieldPath) const;
    bool readColor(const ValueType& type, void* value, const nlohmann::json& j,
                   const std::string& fieldPath) const;
    bool readCurve(const ValueType& type, void* value, const nlohmann::json& j,
                   const std::string& fieldPath) const;
    bool readList(const ValueType& type, void* value, const nlohmann::json& j,
                  const std::string& fieldPath) const;
    bool readReference(const ValueType& type, void* value, const nlohmann::json& j,
                       const std::string& fieldPath) const;
    bool readAsset(const ValueType& type, void* value, const nlohmann::json& j,
                   const std::string& fieldPath) const;
};

struct ValueWriter {
    // The {"ref": ...} form of a reference value, or null when it points nowhere this dump names.
    std::function<nlohmann::json(const ValueType&, const void* value)> writeRef;

    nlohmann::json write(const ValueType& type, const void* value) const;
    // Every field of an instance, by name.
    nlohmann::json writeFields(const TypeInfo& type, const void* instance) const;
};

// "a string", "an integer", ... for messages about what a file holds.
std::string describeJson(const nlohmann::json& j);
// A value as a message may quote it: scalars as written (long strings cut), lists and objects
// only by kind and size, so no message ever holds a whole unbounded value.
std::string shortJson(const nlohmann::json& j);

}  // namespace anvil
