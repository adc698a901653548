#pragma once
// Channel arrays: a multichannel buffer (mono, stereo, 5.1, ...) is rendered
// as an array of virtual loudspeakers, one per channel, each at a fixed
// direction around the listener. Each channel carries the spherical-harmonic
// encoding gains (degrees 0 to 5, ACN order, 4*pi times the orthonormal real
// harmonics with the Condon-Shortley phase) with which it is mixed into the
// sound-field bus.
//
// Threads: the renderer builds and prepares its set during set-up; rendering
// only reads it.

#include <map>
#include <string>

#include "math/generic_vector.h"
#include "math/vect3d.h"
#include "slib/sxml.h"

namespace vell3::array {

// Number of encoding gains of a channel: (5 + 1)^2.
constexpr int kGainCount = 36;

// One channel of an array.
class Channel {
public:
    // Empty name, direction (0, 0, 0) and every gain 0.
    Channel();

    // A new "Channel" element with "Name" and the direction as "X", "Y", "Z";
    // owned by the caller. The gains are not written.
    slib::SXMLNode* toSXML() const;

    std::string name;         // e.g. "Front Left"
    hcml::Vect3D direction;   // need not be of unit length; (0, 0, 0): no direction
    float gains[kGainCount];  // valid after Array::prepare
};

// Builds a channel at azimuth degrees (from the front towards the left, in the
// horizontal plane): direction (cos a, sin a, 0).
Channel makeAzimuthChannel(const std::string& name, double azimuthDegrees);
// Builds a channel without direction, heard equally from everywhere.
Channel makeOmniChannel(const std::string& name);

// One array of channels.
class Array {
public:
    Array();

    // Sets is2D and every channel's gains from the directions. A channel
    // without direction (length below 1e-9) feeds only the omnidirectional
    // component.
    void prepare();

    // A new "Array" element with "Name" and one "Channel" child per channel,
    // owned by the caller.
    slib::SXMLNode* toSXML() const;

    std::string name;                          // also the array's key in its set
    hcml::GenericVector<Channel, 0> channels;  // in the standard channel order
    bool is2D;                                 // all channels horizontal; valid after prepare
};

// The kinds of multichannel source layout.
enum ArrayType : int {
    Unknown = 0,
    BFormat2D = 1,  // horizontal B-Format content: no array
    BFormat3D = 2,  // full-sphere B-Format content: no array
    Mono = 3,
    Front = 4,
    Stereo = 5,
    Surround51 = 6,
    Surround61 = 7,
    Surround71 = 8,
    Quad = 9,
    Rear = 10,
};

// The token of a type, e.g. "5.1"; "???" for a value outside the enumeration.
std::string typeName(int type);

// Fills array with the name and channels of the standard array of type.
// A type without a standard array (outside Mono..Rear) is an internal error:
// slib::IntegrityFailureException.
void makeStandardArray(ArrayType type, Array& array);

// Arrays by name, in byte-wise name order.
class ArraySet : public std::map<std::string, Array> {
public:
    // Replaces the contents with the standard arrays of types Mono..Rear.
    void makeStandard();
    // Array::prepare on every array, in name order.
    void prepare();
    // The array stored under the standard name of type. A type outside
    // Mono..Rear is an internal error (slib::IntegrityFailureException); a
    // missing array throws slib::BadDataException "Array not present.".
    Array& get(ArrayType type);
    const Array& get(ArrayType type) const;
    // A new "ArraySet" element with one "Array" child per array in name
    // order, owned by the caller; written for information, never read back.
    slib::SXMLNode* toSXML() const;
};

}  // namespace vell3::array
