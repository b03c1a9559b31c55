// The source that the harnesses' shared precompiled header is made with.
