# Copies the fuzz seeds into SEED_FOLDER, flat: the demo songs from
# DEMO_FOLDER and every module under SHARED_MODULES (when it is there),
# a file from a subfolder named with that folder in front (corrupt_...).
file(MAKE_DIRECTORY ${SEED_FOLDER})
file(GLOB demo_songs ${DEMO_FOLDER}/demo.*)
file(COPY ${demo_songs} DESTINATION ${SEED_FOLDER})
if(NOT IS_DIRECTORY ${SHARED_MODULES})
    message(STATUS "No ${SHARED_MODULES}: the fuzz seeds are the demo songs only")
    return()
endif()
file(GLOB_RECURSE modules RELATIVE ${SHARED_MODULES} ${SHARED_MODULES}/*)
foreach(module ${modules})
    if(module MATCHES "(^|/)README")
        continue()
    endif()
    string(REPLACE "/" "_" seed ${module})
    configure_file(${SHARED_MODULES}/${module} ${SEED_FOLDER}/${seed} COPYONLY)
endforeach()
