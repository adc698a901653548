#pragma once
// A format library kept in ordinary files: the library file holds the library
// document, and each stored transform has a file of its own in the same
// folder. The library file is plain SXML text (".dfl") or the same text
// scrambled behind the prefix "AFL1" (".afl"); in the scrambled form the
// transform files have MD5 names and no extension.
//
// Optionally a cache (a non-empty cacheDirectory, which must end with a
// separator) takes every change instead of the library file: a copy of the
// whole document stamped with the MD5 of the base library text, and the
// transform files stored since, under cacheDirectory + tag + ".fl/".
//
// Nothing reaches the disk before save() (or the destructor, when asked to
// save on destruction). Storage keys and the tag come from the library file
// and become file names, so they are refused unless they are plain names
// (storage_names.h): no file outside the library's folders is ever read,
// written or deleted on their behalf.
//
// Locking: the basic librarian's mutex guards everything, including refresh,
// save and hasPendingChanges. The destructor must not run while another
// thread uses the librarian.

#include <map>
#include <set>
#include <string>

#include "vell3core/fl/basic_format_librarian.h"

namespace vell3::fl {

class DirectoryBasedFormatLibrarian : public BasicFormatLibrarian {
public:
    // Sets the members and loads the library with refresh(), whose failure
    // propagates (no librarian is made). acousticFactory (not owned) must
    // outlive the librarian.
    DirectoryBasedFormatLibrarian(std::string libraryPath, std::string cacheDirectory,
                                  aspace::AcousticFactory* acousticFactory, bool saveOnDestroy,
                                  bool scrambled);
    // Saves pending changes when asked to at construction; a failure is
    // printed to the standard error stream ("Failed to save format library:
    // <message>").
    ~DirectoryBasedFormatLibrarian() override;

    // Reads the library file (and a matching cache document) into the tables.
    // Refused with slib::BadStateException "Cannot refresh format library as
    // there is pending data to write." while the tables hold unsaved changes.
    void refresh() override;
    // Unsaved table changes, transforms to write or files to delete.
    bool hasPendingChanges() override;
    // The basic librarian's loads, then a check that the transform fits its
    // conversion (transform_fit.h): a transform file may come from anywhere.
    void loadTransformFloat(std::uint32_t conversion, int rate, FloatTransform& out) override;
    void loadTransformDouble(std::uint32_t conversion, int rate, DoubleTransform& out) override;

    // Under an advisory lock on the document's file + ".lock" (shared with
    // other processes saving the same library): merges the tables with the
    // document on disk when another writer changed it since it was loaded
    // (library_document_merge.h), writes the pending transforms, writes the
    // document (library file, or cache document with the cache on), reloads
    // the tables from it, and only then deletes the removed transform files
    // that it no longer names. A pending file name held by a file that
    // neither this library nor the disk document referenced is never
    // overwritten: the transform takes the first free name "<key>-<n>". Each
    // file is written to a temporary file beside it and renamed over the old
    // one, so a failure leaves the old file whole and is thrown, and nothing
    // has been deleted before the new document is in place.
    void save() override;

    // The library text of a file in this librarian's form (unscrambled).
    // Scrambled files must start with "AFL" (else slib::BadStateException
    // "Incompatible format library format."); the fourth byte is skipped.
    std::string readLibraryText(const std::string& path);
    // The path of the transform file of a storage key. A blank key throws
    // slib::BadDataException "Bad storage key (blank)."; a key that is not a
    // plain name (storage_names.h) throws slib::BadDataException.
    std::string storagePath(const std::string& key);
    // The file that save() writes.
    std::string getDocumentPath();

    // The storage key of a transform of the conversion at its rate, rounded
    // to whole Hz: "<library>-<from>_<to>_<method>_<rate>", where <library>
    // is the library file's base name (or "L" + 8 digits of its MD5 when that
    // is not a plain name), so that libraries sharing a folder never share a
    // file name; its MD5 in the scrambled form; with the prefix 'M' while the
    // cache is on. Keys of any other form, as older libraries hold, load as
    // they are.
    std::string storageKey(const ConversionTag& tag, double sampleRate) const;

protected:
    void loadStoredTransformFloat(std::string key, FloatTransform& out) override;
    void loadStoredTransformDouble(std::string key, DoubleTransform& out) override;
    std::string storeTransformData(const ConversionTag& tag,
                                   const DoubleTransform& transform) override;
    void eraseStoredTransform(std::string key) override;

private:
    // Recomputes documentPath from the cache directory and the current tag
    // (which must then be a plain name).
    void updateDocumentPath();
    // Every "StorageKey" of a library document must be blank or a plain name.
    static void checkDocumentStorageKeys(const slib::SXMLNode& root);
    // The (unscrambled) document at documentPath when it is a version of this
    // library that differs from loadedText; loadedText itself when they are
    // equal; "" when there is none or it cannot be read.
    std::string readDocumentOnDisk();
    // The storage key that storagePath turned into path.
    std::string keyOfPath(const std::string& path) const;

    std::string libraryPath;
    std::string cacheDirectory;
    aspace::AcousticFactory* acousticFactory;
    std::string documentPath;
    bool cacheEnabled;
    bool saveOnDestroy;
    bool scrambled;
    std::string baseMD5;
    std::string loadedText;  // the document the tables were last read from or saved as
    std::map<std::string, DoubleTransform> pendingWrites;  // file path -> transform
    std::set<std::string> pendingRemovals;                 // file paths
};

}  // namespace vell3::fl
