#!/bin/sh
# ranger's preview script: ranger runs it with the file, the preview's width and height, a
# cache file for images and whether images are shown. Models are drawn by zqview (status 0:
# show what it wrote); everything else gets no preview (status 1). In a scope.sh of your own,
# add the case to handle_extension.
case "$1" in
  *.obj|*.OBJ|*.stl|*.STL|*.ply|*.PLY|*.off|*.OFF|*.glb|*.gltf|*.fbx|*.FBX|*.3ds|*.dae)
    zqview --preview --size "${2}x${3}" "$1" && exit 0 ;;
esac
exit 1
