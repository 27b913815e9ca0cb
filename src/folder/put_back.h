// `d88cut --put IMAGE NEWIMAGE`: the plan's files of the current folder
// written back into a copy of IMAGE, each into the block a cut of IMAGE
// takes it from; a NAME.bps of the folder stands in for NAME, applied to
// its block (folder.h). IMAGE is only read; NEWIMAGE takes its name only
// once the copy has been read back and found to hold every edit. A refusal
// writes nothing and says why in one line on standard error.
#ifndef D88CUT_FOLDER_PUT_BACK_H
#define D88CUT_FOLDER_PUT_BACK_H

// Returns the exit status: 0 once NEWIMAGE has been written, 1 on a
// refusal or a failed write.
int putBack(const char* image, const char* newImage);

#endif
