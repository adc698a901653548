/*
 * Merges three library trees by editing ours in place, and collects or renames the storage keys
 * inside such a tree. The merge first settles the transform entries of the conversions that ours
 * holds, rate by rate, against the same conversion in base and theirs, matched by three tags. It
 * then deep-copies the formats, methods and conversions found only in theirs and inserts them into
 * ours. The lookup maps point into base and theirs, so both trees must stay alive and unchanged
 * during the merge.
 */
#include "vell3core/fl/library_document_merge.h"

#include <map>
#include <tuple>

namespace vell3::fl {

namespace {

using ConversionKey = std::tuple<std::string, std::string, std::string>;
using Attributes = std::map<std::string, std::string>;

// A missing attribute reads as an empty string instead of throwing, so two records that both lack
// a tag compare equal.
std::string attributeOr(const slib::SXMLNode& node, const char* name) {
    const auto found = node.attributes.find(name);
    return found == node.attributes.end() ? std::string() : found->second;
}

ConversionKey conversionKey(const slib::SXMLNode& conversion) {
    return {attributeOr(conversion, "FromFormat"), attributeOr(conversion, "ToFormat"),
            attributeOr(conversion, "Method")};
}

std::unique_ptr<slib::SXMLNode> copyOf(const slib::SXMLNode& node) {
    auto copy = std::make_unique<slib::SXMLNode>();
    copy->label = node.label;
    copy->attributes = node.attributes;
    for (const auto& child : node.children)
        copy->children.push_back(copyOf(*child));
    return copy;
}

const slib::SXMLNode* transformSetOf(const slib::SXMLNode& conversion) {
    for (const auto& child : conversion.children)
        if (child->label == "TransformSet")
            return child.get();
    return nullptr;
}

// Rate text -> attributes of each "Transform" of a conversion.
std::map<std::string, Attributes> entriesOf(const slib::SXMLNode* conversion) {
    // Keyed by the rate's text, not its number; a later entry with the same text replaces an
    // earlier one. A missing conversion or set yields an empty map, which the merge treats as
    // having no entries.
    std::map<std::string, Attributes> entries;
    const slib::SXMLNode* set = conversion == nullptr ? nullptr : transformSetOf(*conversion);
    if (set == nullptr)
        return entries;
    for (const auto& transform : set->children)
        if (transform->label == "Transform")
            entries[attributeOr(*transform, "SampleRate")] = transform->attributes;
    return entries;
}

// emplace keeps the first of several conversions with the same three tags; the values are borrowed
// pointers into root's tree.
std::map<ConversionKey, const slib::SXMLNode*> conversionsOf(const slib::SXMLNode& root) {
    std::map<ConversionKey, const slib::SXMLNode*> found;
    for (const auto& child : root.children)
        if (child->label == "Conversion")
            found.emplace(conversionKey(*child), child.get());
    return found;
}

std::set<std::string> tagsOf(const slib::SXMLNode& root, const char* label) {
    std::set<std::string> tags;
    for (const auto& child : root.children)
        if (child->label == label)
            tags.insert(attributeOr(*child, "Tag"));
    return tags;
}

// Rebuilds the transform set of our conversion from the three versions of
// its entries.
void mergeTransformSet(slib::SXMLNode& ourConversion, const slib::SXMLNode* baseConversion,
                       const slib::SXMLNode* theirConversion) {
    // The maps hold copies of the attributes, so our entries survive the clearing of the set
    // below.
    const auto base = entriesOf(baseConversion);
    const auto ours = entriesOf(&ourConversion);
    const auto theirs = entriesOf(theirConversion);
    std::set<std::string> rates;
    for (const auto* entries : {&base, &ours, &theirs})
        for (const auto& [rate, attributes] : *entries)
            rates.insert(rate);

    slib::SXMLNode* set = nullptr;
    for (auto& child : ourConversion.children)
        if (child->label == "TransformSet")
            set = child.get();
    if (set == nullptr)
        return;
    set->children.clear();
    // The set orders rates as text, so "176400" is written before "48000".
    for (const std::string& rate : rates) {
        const auto b = base.find(rate);
        const auto o = ours.find(rate);
        const auto t = theirs.find(rate);
        const Attributes* baseEntry = b == base.end() ? nullptr : &b->second;
        const Attributes* ourEntry = o == ours.end() ? nullptr : &o->second;
        const Attributes* theirEntry = t == theirs.end() ? nullptr : &t->second;
        // An entry counts as changed by us when it appeared, vanished or got other attributes
        // since base. If base has 48000 and ours lacks it, weChanged is true, chosen is null and
        // the entry stays removed even if theirs still has it. If base and ours both lack 96000,
        // an entry that theirs added is taken. Where both sides changed a rate, ours wins.
        const bool weChanged = (baseEntry == nullptr) != (ourEntry == nullptr) ||
                               (baseEntry != nullptr && *baseEntry != *ourEntry);
        const Attributes* chosen = weChanged ? ourEntry : theirEntry;
        if (chosen == nullptr)
            continue;
        auto transform = std::make_unique<slib::SXMLNode>();
        transform->label = "Transform";
        transform->attributes = *chosen;
        set->children.push_back(std::move(transform));
    }
}

}  // namespace

std::unique_ptr<slib::SXMLNode> mergeLibraryDocuments(const slib::SXMLNode& base,
                                                      std::unique_ptr<slib::SXMLNode> ours,
                                                      const slib::SXMLNode& theirs) {
    const auto baseConversions = conversionsOf(base);
    const auto theirConversions = conversionsOf(theirs);

    for (auto& child : ours->children) {
        if (child->label != "Conversion")
            continue;
        const ConversionKey key = conversionKey(*child);
        const auto b = baseConversions.find(key);
        const auto t = theirConversions.find(key);
        mergeTransformSet(*child, b == baseConversions.end() ? nullptr : b->second,
                          t == theirConversions.end() ? nullptr : t->second);
    }

    // Records that only theirs added, in the document's order: formats and
    // methods before the conversions that name them.
    std::vector<std::unique_ptr<slib::SXMLNode>> added[3];
    const char* const labels[3] = {"Format", "Method", "Conversion"};
    // Conversions are matched by three attributes instead of "Tag", so this loop stops before kind
    // 2 and they are handled after it.
    for (int kind = 0; kind < 2; ++kind) {
        const auto inBase = tagsOf(base, labels[kind]);
        const auto inOurs = tagsOf(*ours, labels[kind]);
        for (const auto& child : theirs.children) {
            if (child->label != labels[kind])
                continue;
            const std::string tag = attributeOr(*child, "Tag");
            // A record that base has but ours lacks was removed by us, so it must not come back
            // from theirs.
            if (inBase.count(tag) == 0 && inOurs.count(tag) == 0)
                added[kind].push_back(copyOf(*child));
        }
    }
    const auto ourConversions = conversionsOf(*ours);
    for (const auto& [key, conversion] : theirConversions)
        if (baseConversions.count(key) == 0 && ourConversions.count(key) == 0)
            added[2].push_back(copyOf(*conversion));

    // Insert each kind after the last record of that kind (or of an earlier
    // kind) that ours holds.
    for (int kind = 0; kind < 3; ++kind) {
        // The index just past the last matching record, or 0 when there is none; recomputed for
        // each kind because earlier insertions shift the records. If ours is Format, Method,
        // Conversion and one format was added, it goes in at 1, and an added method then goes in
        // at 3.
        std::size_t at = 0;
        for (std::size_t i = 0; i < ours->children.size(); ++i)
            for (int k = 0; k <= kind; ++k)
                if (ours->children[i]->label == labels[k])
                    at = i + 1;
        // Advancing at keeps the added records in the order they were collected.
        for (auto& node : added[kind])
            ours->children.insert(ours->children.begin() + static_cast<std::ptrdiff_t>(at++),
                                  std::move(node));
    }
    return ours;
}

std::set<std::string> documentStorageKeys(const slib::SXMLNode& root) {
    std::set<std::string> keys;
    for (const auto& conversion : root.children) {
        if (conversion->label != "Conversion")
            continue;
        for (const auto& set : conversion->children) {
            if (set->label != "TransformSet")
                continue;
            for (const auto& transform : set->children) {
                const std::string key = attributeOr(*transform, "StorageKey");
                if (transform->label == "Transform" && !key.empty())
                    keys.insert(key);
            }
        }
    }
    return keys;
}

// Entries that share the key are renamed together. Successive renames build on each other: a to b,
// then b to c, turns both a and b into c.
void renameStorageKey(slib::SXMLNode& root, const std::string& from, const std::string& to) {
    for (auto& conversion : root.children) {
        if (conversion->label != "Conversion")
            continue;
        for (auto& set : conversion->children) {
            if (set->label != "TransformSet")
                continue;
            for (auto& transform : set->children) {
                const auto key = transform->attributes.find("StorageKey");
                if (transform->label == "Transform" && key != transform->attributes.end() &&
                    key->second == from)
                    key->second = to;
            }
        }
    }
}

}  // namespace vell3::fl
