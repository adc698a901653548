/*
 * Reads, writes, compares and checks loudspeakers and the sets that hold them. The work is
 * layered: SpeakerSetup adds Format to what SpeakerSet does, and SpeakerSet passes each "Speaker"
 * element to Speaker. Optional attributes get their defaults on reading, and reading does not call
 * Speaker::check, so the match of type and role has to be checked separately.
 */
#include "vell3core/spk/speakers.h"

#include <cmath>
#include <memory>
#include <utility>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "vell3core/spk/audience_arrangement.h"
#include "vell3core/spk/standard_channels.h"
#include "vell3core/spk/vect3d_attributes.h"

namespace vell3::spk {

namespace {

// The source name and line that an unnameable speaker type reports.
constexpr const char* kIntegritySource = "..\\src\\vell3core\\speakers";
constexpr int kSpeakerTypeLine = 124;

constexpr double kDefaultCrossover = 85.0;
// Used by both SpeakerSet::write and operator==, so that a value too close to 85 to be written
// still compares equal after reading: 85.000005 is left out, comes back as 85 and matches.
constexpr double kCrossoverTolerance = 0.00001;

// The roles that Speaker::check ties to sub-woofers, in both directions.
bool isBassRole(int role) {
    return role == ChannelRole::BassManaged || role == ChannelRole::BassLFE;
}

// Looks up an optional attribute; null when absent.
const std::string* findAttribute(const slib::SXMLNode& node, const char* name) {
    // The result points into the node's own attributes, so it must not be used after the node or
    // that attribute is gone.
    const auto it = node.attributes.find(name);
    return it == node.attributes.end() ? nullptr : &it->second;
}

}  // namespace

SpeakerType parseSpeakerType(const std::string& text) {
    // Only the comparison uses the upper-case copy; the error quotes the text as it was given.
    const std::string upper = slib::toUpperCase(text);
    if (upper == "SMALL")
        return Small;
    if (upper == "NORMAL")
        return Normal;
    if (upper == "SUB-WOOFER")
        return SubWoofer;
    throw slib::BadDataException("Unknown speaker type '" + text + "'.");
}

std::string speakerTypeName(int type) {
    switch (type) {
    case Normal:
        return "Normal";
    case Small:
        return "Small";
    case SubWoofer:
        return "Sub-Woofer";
    default:
        throw slib::IntegrityFailureException(kIntegritySource, kSpeakerTypeLine);
    }
}

// ---- Speaker ----

Speaker::Speaker() : Type(Normal), Role(ChannelRole::General) {
    Location.x = 0.0;
    Location.y = 0.0;
    Location.z = 0.0;
}

void Speaker::read(const slib::SXMLNode& node) {
    node.checkLabel("Speaker");
    Label = node.getAttribute("Label");
    Location = readVect3DAttributes(node.getUniqueChild("Location"));
    Type = parseSpeakerType(node.getAttribute("Type"));
    const std::string* role = findAttribute(node, "Role");
    // An absent role resets the field to General and does not keep an earlier value; write()
    // relies on this when it leaves General out.
    Role = role ? parseChannelRoleName(*role) : ChannelRole::General;
}

slib::SXMLNode* Speaker::write() const {
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "Speaker";
    node->attributes["Label"] = Label;
    auto location = std::make_unique<slib::SXMLNode>();
    location->label = "Location";
    writeVect3DAttributes(*location, Location);
    node->children.push_back(std::move(location));
    node->attributes["Type"] = speakerTypeName(Type);
    if (Role != ChannelRole::General)
        node->attributes["Role"] = channelRoleName(Role);
    return node.release();
}

bool Speaker::operator==(const Speaker& other) const {
    // Coordinates are compared exactly but written with ten significant digits, so a speaker at x
    // = 1/3 differs from its own copy read back from SXML. A NaN coordinate makes a speaker
    // unequal even to itself.
    return Label == other.Label && Location.x == other.Location.x &&
           Location.y == other.Location.y && Location.z == other.Location.z && Type == other.Type &&
           Role == other.Role;
}

void Speaker::check() const {
    // Together the two tests demand a bass role exactly when the type is SubWoofer. A Normal
    // speaker with BassLFE fails the first, a SubWoofer with General fails the second, and a
    // default speaker passes both.
    if (isBassRole(Role) && Type != SubWoofer)
        throw slib::BadDataException("Bass channels should be sent to sub-woofers.");
    if (Type == SubWoofer && !isBassRole(Role))
        throw slib::BadDataException("Subwoofers should be given bass roles.");
}

// ---- SpeakerSet ----

SpeakerSet::SpeakerSet()
    : DiscardDistance(false),
      AudienceArrangement(Audience::Forward),
      BassCrossoverFrequency(kDefaultCrossover) {}

void SpeakerSet::read(const slib::SXMLNode& node, bool checkLabel) {
    if (checkLabel)
        node.checkLabel("SpeakerSet");

    // The old speakers go before anything else is read, so a later failure leaves a partly filled
    // set, not the previous one.
    resize(0);
    for (const auto& child : node.children) {
        if (child->label != "Speaker")
            continue;
        Speaker& speaker = append();
        speaker = Speaker();
        speaker.read(*child);
    }

    DiscardDistance = slib::parseBool(node.getAttribute("DiscardDistance"));

    const std::string* arrangement = findAttribute(node, "AudienceArrangement");
    AudienceArrangement =
        arrangement ? parseAudienceArrangementName(*arrangement) : int(Audience::Forward);

    // Scaling waits until the speakers are loaded because it changes their stored coordinates:
    // with "Scale" 0.01, an X of 250 becomes 2.5. Since write() stores the scaled values and no
    // "Scale", reading them back does not scale twice.
    if (const std::string* scaleText = findAttribute(node, "Scale")) {
        const double scale = slib::parseDouble(*scaleText);
        for (unsigned i = 0; i < getCount(); ++i) {
            (*this)[i].Location.x *= scale;
            (*this)[i].Location.y *= scale;
            (*this)[i].Location.z *= scale;
        }
    }

    const std::string* crossover = findAttribute(node, "BassCrossoverFrequency");
    BassCrossoverFrequency = crossover ? slib::parseDouble(*crossover) : kDefaultCrossover;
}

slib::SXMLNode* SpeakerSet::write() const {
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "SpeakerSet";
    for (unsigned i = 0; i < getCount(); ++i)
        node->children.push_back(std::unique_ptr<slib::SXMLNode>((*this)[i].write()));
    node->attributes["DiscardDistance"] = DiscardDistance ? "True" : "False";
    // An arrangement outside the known values throws here, and the unique_ptr then frees the
    // unfinished element.
    node->attributes["AudienceArrangement"] = audienceArrangementName(AudienceArrangement);
    // A NaN fails the comparison and so is not written.
    if (std::fabs(BassCrossoverFrequency - kDefaultCrossover) > kCrossoverTolerance)
        node->attributes["BassCrossoverFrequency"] = slib::toString<double>(BassCrossoverFrequency);
    return node.release();
}

bool SpeakerSet::operator==(const SpeakerSet& other) const {
    if (getCount() != other.getCount() || DiscardDistance != other.DiscardDistance ||
        AudienceArrangement != other.AudienceArrangement)
        return false;
    // The negated <= is deliberate in effect: a NaN fails the comparison and so counts as
    // different, whereas a plain > test would let it through as equal.
    if (!(std::fabs(BassCrossoverFrequency - other.BassCrossoverFrequency) <= kCrossoverTolerance))
        return false;
    for (unsigned i = 0; i < getCount(); ++i) {
        if ((*this)[i] != other[i])
            return false;
    }
    return true;
}

// ---- SpeakerSetup ----

void SpeakerSetup::read(const slib::SXMLNode& node) {
    node.checkLabel("SpeakerSetup");
    Format = node.getAttribute("Format");
    // The label was checked above as "SpeakerSetup", so the base must not look for "SpeakerSet".
    SpeakerSet::read(node, false);
}

slib::SXMLNode* SpeakerSetup::write() const {
    std::unique_ptr<slib::SXMLNode> node(SpeakerSet::write());
    // The base has labelled the element "SpeakerSet"; without the new label, read() would be given
    // the wrong one.
    node->label = "SpeakerSetup";
    node->attributes["Format"] = Format;
    return node.release();
}

bool SpeakerSetup::operator==(const SpeakerSetup& other) const {
    return SpeakerSet::operator==(other) && Format == other.Format;
}

}  // namespace vell3::spk
