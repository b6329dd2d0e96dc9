# Read by cpack before it packs. It takes the time of every file in the zip
# from SOURCE_DATE_EPOCH, and writes it as local time: both fixed here, so
# that every build of one commit gives the same zip wherever it is made.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PHOTO_RENAME_RELEASE_TIME})
set(ENV{TZ} UTC)
