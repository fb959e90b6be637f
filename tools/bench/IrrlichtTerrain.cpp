// A peer engine drawing the scene of tests/landscape/TerrainBenchmark.cpp, for side-by-side frame
// times: the same height-map picture as a terrain scene node (patches of 17, its own levels of
// detail), the same colour texture stretched over it and detail texture repeated on a second
// unit, the same size and height, the camera on the same path (a circle around the middle,
// looking at it), frustum +-0.5333 x +-0.4 at near 10, far 100000, 800 x 600, black clear. Times
// clear + draw + glFinish (swap excluded). Prints the median frame time, the share of the frame
// covered, which must match the engine's for the comparison to hold, and the median processor
// time of the frames (with LP_NUM_THREADS=0 the software rasteriser works in the calling thread,
// so that time is the frame's work whatever else the machine runs).
// Needs Debian's libirrlicht-dev; built by tests/landscape/CMakeLists.txt (irrlicht_terrain) only
// when it is there, and run by the landscape's terrain benchmark, or by hand:
//   irrlicht_terrain <height.tga> <colour.tga> <detail.tga> <size> <height> <repeat> <frames>
// With 0 frames it runs in lockstep with the benchmark: it reads "<frame> <coverage 0|1>" lines
// and answers each with that frame's figures, so that the two engines' frames alternate and meet
// the machine in the same state. A line "lod <scale>" moves its levels of detail's distances to
// scale times their own (answered "lod ok"): the benchmark picks the scale at which it draws as
// many triangles as the engine, so that the two do the same work.
#include <irrlicht.h>
#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
using namespace irr;
int main(int argc, char** argv)
{
    if (argc < 8)
    {
        std::puts("usage: irrlicht_terrain height.tga colour.tga detail.tga size height repeat frames");
        return 2;
    }
    const float size = float(atof(argv[4])), height = float(atof(argv[5])), repeat = float(atof(argv[6]));
    const int frames = atoi(argv[7]), warm = 5, W = 800, H = 600;
    IrrlichtDevice* dev = createDevice(video::EDT_OPENGL, core::dimension2d<u32>(W, H), 24, false, false, false);
    if (!dev)
    {
        std::puts("no device");
        return 1;
    }
    video::IVideoDriver* drv = dev->getVideoDriver();
    scene::ISceneManager* smgr = dev->getSceneManager();
    video::IImage* map = drv->createImageFromFile(argv[1]);
    if (!map)
    {
        std::puts("no height map");
        return 1;
    }
    const float step = size / float(map->getDimension().Width - 1);
    map->drop();
    // Heights are the pixels' lightness (0 .. 255) times the scale's y.
    scene::ITerrainSceneNode* terrain = smgr->addTerrainSceneNode(argv[1], 0, -1, core::vector3df(0, 0, 0),
        core::vector3df(0, 0, 0), core::vector3df(step, height / 255.0f, step), video::SColor(255, 255, 255, 255), 5,
        scene::ETPS_17, 0);
    terrain->setMaterialFlag(video::EMF_LIGHTING, false);
    terrain->setMaterialTexture(0, drv->getTexture(argv[2]));
    terrain->setMaterialTexture(1, drv->getTexture(argv[3]));
    terrain->setMaterialType(video::EMT_DETAIL_MAP);
    terrain->scaleTexture(1.0f, repeat);
    // The node's own distances of its 5 levels (for patches of 17 under this scale).
    const double patch = std::sqrt(17.0 * 17.0 * double(step) * double(step));
    auto scaleLOD = [&](double scale) {
        for (int i = 0; i < 5; ++i)
            terrain->overrideLODDistance(i, patch * double(i + 1 + i / 2) * scale);
    };
    scene::ICameraSceneNode* cam = smgr->addCameraSceneNode(0, core::vector3df(0, 0, 0), core::vector3df(0, 0, 0));
    cam->setNearValue(10.f);
    cam->setFarValue(100000.f);
    cam->setAspectRatio(0.5333f / 0.4f);
    cam->setFOV(2.f * std::atan(0.4f));
    // One frame of the path: its time, processor time and, when asked, the share covered.
    auto frame = [&](int f, bool measureCoverage, double& ms, double& cpu, double& coverage) {
        const float a = float(f) * 0.02f, c = size * 0.5f, r = size * 0.3f;
        cam->setPosition(core::vector3df(c + r * std::cos(a), height * 1.6f, c + r * std::sin(a)));
        cam->setTarget(core::vector3df(c, 0, c));
        auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        drv->beginScene(true, true, video::SColor(0, 0, 0, 0));
        smgr->drawAll();
        glFinish();
        auto t1 = std::chrono::steady_clock::now();
        const std::clock_t c1 = std::clock();
        if (measureCoverage)
        {
            std::vector<unsigned char> px(size_t(W) * H * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            size_t d = 0;
            for (size_t i = 0; i < px.size(); i += 3)
                d += (px[i] | px[i + 1] | px[i + 2]) != 0;
            coverage = double(d) / double(size_t(W) * H);
        }
        drv->endScene();
        ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        cpu = double(c1 - c0) * 1000.0 / CLOCKS_PER_SEC;
    };
    if (frames == 0)
    {
        // Lockstep: a line "<frame> <coverage 0|1>" in, a line of that frame's figures out.
        int f = 0, measureCoverage = 0;
        char word[16];
        while (std::scanf("%15s", word) == 1 && dev->run())
        {
            if (std::string(word) == "lod")
            {
                double scale = 1.0;
                if (std::scanf("%lf", &scale) != 1)
                    break;
                scaleLOD(scale);
                std::printf("lod ok\n");
                std::fflush(stdout);
                continue;
            }
            f = std::atoi(word);
            if (std::scanf("%d", &measureCoverage) != 1)
                break;
            double ms = 0, cpu = 0, coverage = -1;
            frame(f, measureCoverage != 0, ms, cpu, coverage);
            std::printf("frame ms=%.4f cpu=%.4f coverage=%.4f triangles=%u\n", ms, cpu, coverage,
                        drv->getPrimitiveCountDrawn());
            std::fflush(stdout);
        }
        dev->drop();
        return 0;
    }
    std::vector<double> ms, cpu;
    double coverage = 0;
    for (int f = 0; f < warm + frames && dev->run(); ++f)
    {
        double frameMs = 0, frameCpu = 0;
        frame(f, f == warm, frameMs, frameCpu, coverage);
        if (f >= warm)
        {
            ms.push_back(frameMs);
            cpu.push_back(frameCpu);
        }
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("irrlicht terrain median_ms=%.3f coverage=%.1f%% cpu_ms=%.3f triangles=%u\n", ms[ms.size() / 2],
                coverage * 100, cpu[cpu.size() / 2], drv->getPrimitiveCountDrawn());
    dev->drop();
    return 0;
}
