#pragma once
// Merging library documents that two writers changed independently, so that
// one process saving a library never drops what another saved meanwhile.
//
// Three documents take part: base (what the writer loaded), ours (the
// writer's tables now) and theirs (what is on disk now). Each transform entry
// (conversion + sample rate) is taken from ours where ours changed it since
// base, else from theirs, so removals and replacements on either side
// survive. Formats, methods and conversions that theirs added (absent from
// base and ours) are added; everything else is ours. All three are "FormatLibrary"
// roots as BasicFormatLibrarian::writeXml writes them.

#include <memory>
#include <set>
#include <string>

#include "slib/sxml.h"

namespace vell3::fl {

// The merged document (ours, changed in place, is returned). base may be an
// empty node (nothing loaded).
std::unique_ptr<slib::SXMLNode> mergeLibraryDocuments(const slib::SXMLNode& base,
                                                      std::unique_ptr<slib::SXMLNode> ours,
                                                      const slib::SXMLNode& theirs);

// Every non-blank "StorageKey" of a document's transform entries.
std::set<std::string> documentStorageKeys(const slib::SXMLNode& root);

// Gives every transform entry whose "StorageKey" is `from` the key `to`.
void renameStorageKey(slib::SXMLNode& root, const std::string& from, const std::string& to);

}  // namespace vell3::fl
