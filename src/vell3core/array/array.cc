/*
 * Turns a table of loudspeaker layouts into named arrays and computes the gains that mix each
 * channel into the sound field. ArraySet::makeStandard copies the table into the map, prepare then
 * derives is2D and the gains from the directions, and get finds an array through the table's name
 * for a type. A new channel has zero gains, so prepare must follow any change to channels or
 * directions. The toSXML methods write names and directions only.
 */
#include "vell3core/array/array.h"

#include <cmath>
#include <memory>

#include "slib/exceptions.h"
#include "vell3core/encoding/sh_gains.h"
#include "vell3core/spk/vect3d_attributes.h"

namespace vell3::array {

namespace {

// The source name and lines that the array integrity failures report.
constexpr const char* kIntegritySource = "..\\src\\vell3core\\array";
constexpr int kMakeStandardLine = 177;
constexpr int kGetLine = 293;

constexpr double kPi = 3.141592653589793;
// Below this a direction counts as absent, and a z as horizontal.
constexpr double kDirectionEpsilon = 0.000000001;
// Gain of the omnidirectional component: 4*pi times Y00 = sqrt(4*pi).
constexpr float kOmniGain = 3.5449078f;

struct ChannelSpec {
    const char* name;
    bool directional;
    double azimuth;  // degrees, when directional
};

// The 8 slots fit the largest layout, 7.1. Shorter rows leave null names in the rest, so readers
// must stop at channelCount.
struct StandardArray {
    const char* name;
    int channelCount;
    ChannelSpec channels[8];
};

// Indexed by type - Mono.
const StandardArray kStandardArrays[] = {
    {"Mono", 1, {{"Audio", false, 0}}},
    {"Front", 1, {{"Front", true, 0}}},
    {"Stereo", 2, {{"Left", true, 30}, {"Right", true, -30}}},
    {"5.1",
     6,
     {{"Front Left", true, 30},
      {"Front Right", true, -30},
      {"Front Centre", true, 0},
      {"Bass", false, 0},
      {"Side Left", true, 110},
      {"Side Right", true, -110}}},
    {"6.1",
     7,
     {{"Front Left", true, 30},
      {"Front Right", true, -30},
      {"Front Centre", true, 0},
      {"Bass", false, 0},
      {"Side Left", true, 110},
      {"Side Right", true, -110},
      {"Back Centre", true, 180}}},
    {"7.1",
     8,
     {{"Front Left", true, 30},
      {"Front Right", true, -30},
      {"Front Centre", true, 0},
      {"Bass", false, 0},
      {"Back Left", true, 150},
      {"Back Right", true, -150},
      {"Side Left", true, 90},
      {"Side Right", true, -90}}},
    {"Quad",
     4,
     {{"Front Left", true, 45},
      {"Front Right", true, -45},
      {"Back Left", true, 135},
      {"Back Right", true, -135}}},
    {"Rear", 2, {{"Back Left", true, 135}, {"Back Right", true, -135}}},
};

// Guards the index type - Mono: Quad (9) gives row 6, while Unknown and the B-Format types would
// give a negative one.
bool hasStandardArray(int type) { return type >= Mono && type <= Rear; }

// Indexed by the type itself, without the Mono offset, so the order must match ArrayType.
const char* const kTypeTokens[] = {
    "unknown", "bformat2d", "bformat3d", "mono", "front", "stereo",
    "5.1",     "6.1",       "7.1",       "quad", "rear",
};

}  // namespace

// ---- Channel ----

Channel::Channel() : gains{} {
    direction.x = 0.0;
    direction.y = 0.0;
    direction.z = 0.0;
}

slib::SXMLNode* Channel::toSXML() const {
    // The unique_ptr frees the node if a later step throws; release hands it to the caller at the
    // end.
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "Channel";
    node->attributes["Name"] = name;
    writeVect3DAttributes(*node, direction);
    return node.release();
}

Channel makeAzimuthChannel(const std::string& name, double azimuthDegrees) {
    // Azimuth 90 gives about (0, 1, 0), straight left, and -30 gives about (0.866, -0.5, 0), front
    // right.
    const double a = azimuthDegrees * kPi / 180.0;
    Channel channel;
    channel.name = name;
    channel.direction.x = std::cos(a);
    channel.direction.y = std::sin(a);
    channel.direction.z = 0.0;
    return channel;
}

// The direction stays at the constructor's zero vector, which prepare reads as omnidirectional.
Channel makeOmniChannel(const std::string& name) {
    Channel channel;
    channel.name = name;
    return channel;
}

// ---- Array ----

Array::Array() : is2D(false) {}

void Array::prepare() {
    // Holds until one channel leaves the horizontal plane, so an array without channels counts as
    // 2D.
    is2D = true;
    for (unsigned i = 0; i < channels.getCount(); ++i) {
        Channel& channel = channels[i];
        const hcml::Vect3D& v = channel.direction;
        if (std::fabs(v.z) > kDirectionEpsilon)
            is2D = false;
        // Dividing by the length makes the direction a unit vector, (0, 3, 4) giving (0, 0.6,
        // 0.8); the branch for very short vectors keeps a zero d out of the division.
        const double d = v.length();
        if (d < kDirectionEpsilon) {
            channel.gains[0] = kOmniGain;
            for (int g = 1; g < kGainCount; ++g)
                channel.gains[g] = 0.0f;
        } else {
            computeShGainsOrder5(channel.gains, static_cast<float>(v.x / d),
                                 static_cast<float>(v.y / d), static_cast<float>(v.z / d));
        }
    }
}

slib::SXMLNode* Array::toSXML() const {
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "Array";
    node->attributes["Name"] = name;
    for (unsigned i = 0; i < channels.getCount(); ++i)
        node->children.push_back(std::unique_ptr<slib::SXMLNode>(channels[i].toSXML()));
    return node.release();
}

// ---- types and standard arrays ----

std::string typeName(int type) {
    if (type < Unknown || type > Rear)
        return "???";
    return kTypeTokens[type];
}

void makeStandardArray(ArrayType type, Array& array) {
    if (!hasStandardArray(type))
        throw slib::IntegrityFailureException(kIntegritySource, kMakeStandardLine);
    const StandardArray& spec = kStandardArrays[type - Mono];
    array.name = spec.name;
    array.channels.resize(spec.channelCount);
    for (int i = 0; i < spec.channelCount; ++i) {
        const ChannelSpec& c = spec.channels[i];
        // Assigning a fresh channel also resets its gains to 0, so prepare must run again
        // afterwards.
        array.channels[i] =
            c.directional ? makeAzimuthChannel(c.name, c.azimuth) : makeOmniChannel(c.name);
    }
}

// ---- ArraySet ----

void ArraySet::makeStandard() {
    clear();
    for (int type = Mono; type <= Rear; ++type) {
        Array array;
        makeStandardArray(static_cast<ArrayType>(type), array);
        (*this)[array.name] = array;
    }
}

void ArraySet::prepare() {
    for (auto& entry : *this)
        entry.second.prepare();
}

Array& ArraySet::get(ArrayType type) {
    // Shares the const lookup; the cast is valid because this set is itself non-const here.
    return const_cast<Array&>(static_cast<const ArraySet&>(*this).get(type));
}

const Array& ArraySet::get(ArrayType type) const {
    if (!hasStandardArray(type))
        throw slib::IntegrityFailureException(kIntegritySource, kGetLine);
    // The set is an open map whose entries can be erased or renamed, hence the check even for a
    // valid type.
    const auto it = find(kStandardArrays[type - Mono].name);
    if (it == end())
        throw slib::BadDataException("Array not present.");
    return it->second;
}

slib::SXMLNode* ArraySet::toSXML() const {
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "ArraySet";
    for (const auto& entry : *this)
        node->children.push_back(std::unique_ptr<slib::SXMLNode>(entry.second.toSXML()));
    return node.release();
}

}  // namespace vell3::array
