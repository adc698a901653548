#include "vell3core/fl/directory_based_format_librarian.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/win32/file_lock.h"
#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/files.h"
#include "slib/md5.h"
#include "vell3core/fl/error_prefix.h"
#include "vell3core/fl/library_document_merge.h"
#include "vell3core/fl/library_scrambling.h"
#include "vell3core/fl/storage_names.h"
#include "vell3core/fl/transform_file_saving.h"
#include "vell3core/fl/transform_fit.h"
#include "vell3core/strans/transform_files.h"

namespace vell3::fl {

namespace {

const char* const kScrambledMagic = "AFL1";

// How long a save waits for another process's save of the same library.
constexpr std::chrono::milliseconds kLockWait{30000};

// What names this library's transform files apart from those of other
// libraries in the same folder: the library file's base name when it is a
// plain name, else a digest of the file name.
std::string libraryFileId(const std::string& libraryPath) {
    std::string directory, baseName, extension;
    slib::splitPath(libraryPath, directory, baseName, extension);
    if (!baseName.empty() && isSafeStorageName(baseName))
        return baseName;
    return "L" + slib::md5HexOf(baseName + "." + extension).substr(0, 8);
}

}  // namespace

DirectoryBasedFormatLibrarian::DirectoryBasedFormatLibrarian(
    std::string libraryPath, std::string cacheDirectory, aspace::AcousticFactory* acousticFactory,
    bool saveOnDestroy, bool scrambled)
    : libraryPath(std::move(libraryPath)),
      cacheDirectory(std::move(cacheDirectory)),
      acousticFactory(acousticFactory),
      cacheEnabled(!this->cacheDirectory.empty()),
      saveOnDestroy(saveOnDestroy),
      scrambled(scrambled) {
    if (acousticFactory == nullptr)
        throw slib::BadParameterException("A format librarian needs an acoustic factory.");
    refresh();
}

DirectoryBasedFormatLibrarian::~DirectoryBasedFormatLibrarian() {
    if (saveOnDestroy && hasPendingChanges()) {
        try {
            save();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Failed to save format library: %s\n", e.what());
        }
    }
}

std::string DirectoryBasedFormatLibrarian::readLibraryText(const std::string& path) {
    if (!scrambled)
        return slib::readTextFile(path);
    std::string bytes;
    slib::readWholeFile(path, bytes);
    if (bytes.size() < 3 || bytes.compare(0, 3, "AFL") != 0)
        throw slib::BadStateException("Incompatible format library format.");
    std::string text = bytes.size() > 4 ? bytes.substr(4) : std::string();
    scrambleLibraryText(text);
    // A NUL would end the document early and silently drop the rest.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        throw slib::BadDataException("Failed to read file '" + path +
                                     "': a library cannot hold the NUL byte at offset " +
                                     std::to_string(nul + 4) + ".");
    }
    return text;
}

void DirectoryBasedFormatLibrarian::checkDocumentStorageKeys(const slib::SXMLNode& root) {
    for (const auto& conversion : root.children) {
        if (conversion->label != "Conversion")
            continue;
        for (const auto& set : conversion->children) {
            if (set->label != "TransformSet")
                continue;
            for (const auto& transform : set->children) {
                const auto key = transform->attributes.find("StorageKey");
                if (key != transform->attributes.end())
                    checkStorageName(key->second, "storage key");
            }
        }
    }
}

void DirectoryBasedFormatLibrarian::updateDocumentPath() {
    if (cacheEnabled) {
        checkStorageName(tag, "library tag");
        documentPath = cacheDirectory + tag + ".fl/fl.dat";
    } else {
        documentPath = libraryPath;
    }
}

std::string DirectoryBasedFormatLibrarian::getDocumentPath() {
    slib::MutexLock lock(mutex);
    return documentPath;
}

void DirectoryBasedFormatLibrarian::refresh() {
    slib::MutexLock lock(mutex);
    if (modified)
        throw slib::BadStateException(
            "Cannot refresh format library as there is pending data to write.");

    std::string text;
    try {
        text = readLibraryText(libraryPath);
        const slib::SXMLNode document(text);
        // Checked before the tables change, so a refused library leaves them
        // as they were.
        checkDocumentStorageKeys(document);
        readXml(document, *acousticFactory);
        loadedText = text;
        modified = false;
    } catch (const slib::StringException& e) {
        prefixErrorMessage("Failed to open format library. The error was: ", e);
    }
    if (!cacheEnabled) {
        updateDocumentPath();
        return;
    }

    try {
        updateDocumentPath();
        modified = true;
        baseMD5 = slib::md5HexOf(text);
        if (!slib::fileExists(documentPath)) {
            modified = false;
            return;
        }
        const std::string cacheText = readLibraryText(documentPath);
        const slib::SXMLNode cache(cacheText);
        if (cache.getAttribute("BaseMD5") == baseMD5) {
            checkDocumentStorageKeys(cache);
            readXml(cache, *acousticFactory);
            loadedText = cacheText;
            updateDocumentPath();
        }
        modified = false;
    } catch (const slib::StringException& e) {
        prefixErrorMessage(
            "Failed to open format library cache. You can probably fix this by deleting your library cache, but "
            "may need to reinstall. The error was: ",
            e);
    }
}

void DirectoryBasedFormatLibrarian::loadTransformFloat(std::uint32_t conversion, int rate,
                                                       FloatTransform& out) {
    BasicFormatLibrarian::loadTransformFloat(conversion, rate, out);
    checkTransformFitsConversion(*this, conversion, rate, out);
}

void DirectoryBasedFormatLibrarian::loadTransformDouble(std::uint32_t conversion, int rate,
                                                        DoubleTransform& out) {
    BasicFormatLibrarian::loadTransformDouble(conversion, rate, out);
    checkTransformFitsConversion(*this, conversion, rate, out);
}

bool DirectoryBasedFormatLibrarian::hasPendingChanges() {
    slib::MutexLock lock(mutex);
    return modified || !pendingWrites.empty() || !pendingRemovals.empty();
}

std::string DirectoryBasedFormatLibrarian::readDocumentOnDisk() {
    try {
        if (!slib::fileExists(documentPath))
            return std::string();
        std::string text = readLibraryText(documentPath);
        if (text == loadedText)
            return text;
        const slib::SXMLNode disk(text);
        checkDocumentStorageKeys(disk);
        // A cache document made over another base library is no version of
        // this one.
        if (cacheEnabled && disk.getAttribute("BaseMD5") != baseMD5)
            return std::string();
        return text;
    } catch (const slib::StringException&) {
        // A document that cannot be read holds nothing that could be kept;
        // writing the new one is what repairs it.
        return std::string();
    }
}

void DirectoryBasedFormatLibrarian::save() {
    slib::MutexLock lock(mutex);
    updateDocumentPath();
    if (cacheEnabled)
        slib::createDirectories(slib::getDirectory(documentPath));

    // Other processes (the driver, the layout program, the library tool) save
    // the same library: the read, merge and write below run under their
    // common lock, so that no save drops entries another one made.
    const std::string lockPath = documentPath + ".lock";
    platform::win32::FileLock fileLock(lockPath, kLockWait);
    if (!fileLock.held())
        throw slib::OperatingSystemErrnoException("Failed to lock file '" + lockPath + "'.");

    const std::string diskText = readDocumentOnDisk();
    std::unique_ptr<slib::SXMLNode> document(writeXml());
    std::set<std::string> knownKeys;  // keys of files that belong to this library
    if (!loadedText.empty())
        knownKeys = documentStorageKeys(slib::SXMLNode(loadedText));
    if (!diskText.empty() && diskText != loadedText) {
        const slib::SXMLNode base =
            loadedText.empty() ? slib::SXMLNode() : slib::SXMLNode(loadedText);
        const slib::SXMLNode disk(diskText);
        document = mergeLibraryDocuments(base, std::move(document), disk);
        for (const std::string& key : documentStorageKeys(disk))
            knownKeys.insert(key);
    }

    // A pending file name that some other file already holds (another
    // library's, or one that nothing here ever referenced) is never
    // overwritten: the transform moves to a free name.
    std::map<std::string, DoubleTransform> writes;
    const std::set<std::string> referenced = documentStorageKeys(*document);
    for (const auto& [path, transform] : pendingWrites) {
        const std::string key = keyOfPath(path);
        if (referenced.count(key) == 0)
            continue;  // the merge took another writer's version of this entry
        std::string target = path;
        if (knownKeys.count(key) == 0 && slib::fileExists(target)) {
            std::string freeKey;
            for (int n = 2;
                 freeKey.empty() || slib::fileExists(target) || writes.count(target) != 0; ++n) {
                freeKey = key + "-" + slib::toString<int>(n);
                target = storagePath(freeKey);
            }
            renameStorageKey(*document, key, freeKey);
        }
        writes[target] = transform;
    }

    // The tables take what the merge kept from other writers and the moved
    // names; should the merged document not load, they go back to this
    // librarian's own content and nothing is pending under another name.
    const std::unique_ptr<slib::SXMLNode> ownDocument(writeXml());
    try {
        readXml(*document, *acousticFactory);
    } catch (...) {
        readXml(*ownDocument, *acousticFactory);
        throw;
    }
    pendingWrites = std::move(writes);

    for (const auto& [path, transform] : pendingWrites)
        saveTransformFileSafely(path, transform, strans::Binary32);
    pendingWrites.clear();

    if (cacheEnabled)
        document->attributes["BaseMD5"] = baseMD5;
    std::string text = document->toText(slib::SXMLNode::styleIndented);
    const std::string plainText = text;
    // Both writers replace the file through a temporary file, so a failed
    // write (a full disk) leaves the old library whole and throws; the files
    // it still names are deleted only below, once the new document is in
    // place.
    if (scrambled) {
        scrambleLibraryText(text);
        slib::writeWholeFile(documentPath, kScrambledMagic + text);
    } else {
        slib::writeTextFile(documentPath, text);
    }
    loadedText = plainText;
    modified = false;

    const std::set<std::string> stillReferenced = documentStorageKeys(*document);
    for (const std::string& path : pendingRemovals)
        if (stillReferenced.count(keyOfPath(path)) == 0)
            std::remove(path.c_str());  // a file that is already gone is no error
    pendingRemovals.clear();
}

std::string DirectoryBasedFormatLibrarian::keyOfPath(const std::string& path) const {
    std::string directory, baseName, extension;
    slib::splitPath(path, directory, baseName, extension);
    return scrambled ? baseName + (extension.empty() ? "" : "." + extension) : baseName;
}

std::string DirectoryBasedFormatLibrarian::storageKey(const ConversionTag& conversionTag,
                                                      double sampleRate) const {
    const int rate = roundedRate(sampleRate);
    std::string key = libraryFileId(libraryPath) + "-" + conversionTag.FromFormat + "_" +
                      conversionTag.ToFormat + "_" + conversionTag.Method + "_" +
                      slib::toString<int>(rate);
    if (scrambled)
        key = slib::md5HexOf(key);
    if (cacheEnabled)
        key = "M" + key;
    return key;
}

std::string DirectoryBasedFormatLibrarian::storagePath(const std::string& key) {
    if (key.empty())
        throw slib::BadDataException("Bad storage key (blank).");
    checkStorageName(key, "storage key");
    const std::string& baseFile = cacheEnabled && key[0] == 'M' ? documentPath : libraryPath;
    return slib::getDirectory(baseFile) + key + (scrambled ? "" : ".gtrn");
}

std::string DirectoryBasedFormatLibrarian::storeTransformData(const ConversionTag& conversionTag,
                                                              const DoubleTransform& transform) {
    const std::string key = storageKey(conversionTag, transform.sampleRate);
    const std::string path = storagePath(key);
    pendingWrites[path] = transform;
    pendingRemovals.erase(path);
    return key;
}

void DirectoryBasedFormatLibrarian::eraseStoredTransform(std::string key) {
    const std::string path = storagePath(key);
    pendingWrites.erase(path);
    pendingRemovals.insert(path);
}

void DirectoryBasedFormatLibrarian::loadStoredTransformDouble(std::string key,
                                                              DoubleTransform& out) {
    const std::string path = storagePath(key);
    if (pendingRemovals.count(path) != 0)
        throw slib::BadDataException("Transform not found (erased).");
    const auto pending = pendingWrites.find(path);
    if (pending != pendingWrites.end()) {
        out = pending->second;
        return;
    }
    strans::loadTransformFile(path, out);
}

void DirectoryBasedFormatLibrarian::loadStoredTransformFloat(std::string key, FloatTransform& out) {
    const std::string path = storagePath(key);
    if (pendingRemovals.count(path) != 0)
        throw slib::BadDataException("Transform not found (erased).");
    const auto pending = pendingWrites.find(path);
    if (pending != pendingWrites.end()) {
        strans::convertTransform(pending->second, out);
        return;
    }
    strans::loadTransformFile(path, out);
}

}  // namespace vell3::fl
