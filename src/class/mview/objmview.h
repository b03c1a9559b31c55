// objmview: the data links kept in view groups.  A data-link group's
// drawing-object stream holds one record of type 610 whose payload is the
// link's serial form; the view builds the link from it into the group's
// cache entry and, when the entry is released, writes the link's current
// state back over that record, every other record copied as it stands.
//
// Statuses are 0 for success and 1 for failure with the records of the
// storage, stream or link that failed.
#pragma once
#include <cstdint>

#include "mview/mview_old.h"

class IBF;
class IDataLinkD;

// Builds the link of the view's open group into the entry (object, kind 1,
// DestroyDataLinkD); the entry's object is cleared first and stays null on
// failure: a failed record read, a stream without a 610 record (10000), a
// link that cannot be made.
int16_t sLoadDataLinkD(MVIEW *view, MVIEW_CACHE *entry);
// The link read from the byte file, for the view's open group (which must
// exist); null on failure.
IDataLinkD *hCreatS_DataLinkD(IBF *bf, MVIEW *view);
// Writes the link into the named group's stream, replacing its first 610
// record.  A read-only view writes nothing and succeeds.  The group stream
// is changed only when the whole new stream was built; a stream without a
// 610 record, a damaged stream or a link that cannot write itself leaves
// it as it was, with status 1.  A new stream shorter than the old one
// leaves the old bytes after its End record, where readers stop.
int16_t sSaveDataLinkD(MVIEW *view, const char *group, IDataLinkD *link);
// The cache entry's destroyer: saves the link into the group's stream when
// save is set (a failed save leaves its records), then destroys the link.
void DestroyDataLinkD(MVIEW *view, MVIEW_GROUP *group, void *link, int16_t save);
