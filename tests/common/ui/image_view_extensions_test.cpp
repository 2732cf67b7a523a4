/*
 * Checks two ways of filling an image view from an address: loadFrom, which does its work later on
 * the main queue, and getImageFromURLString, which sends a request through a replaceable
 * requester. Each test starts with a known image in the view, and comparing pointers then tells
 * whether it was kept, replaced or cleared. Results arrive through the main run loop, so tests run
 * it before they look. The run loop and the requester are process-wide, and the fixture resets
 * both after each test.
 */
#include "common/ui/image_view_extensions.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "platform/ui/graphics_renderer.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::dispatch::RunLoop;
using platform::foundation::URL;
using platform::foundation::URLRequest;
using platform::foundation::URLResponse;

std::vector<std::uint8_t> pngBytes() {
    return UIGraphicsImageRenderer({2, 2}).pngData([](CGContext& context) {
        context.setFillColor(UIColor::blueColor());
        context.fill({0, 0, 2, 2});
    });
}

class ImageViewExtensionsTest : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        zov::test::writeFile(dir / "notes.txt", "no image here");
        const auto png = pngBytes();
        zov::test::writeFile(dir / "picture.png", std::string(png.begin(), png.end()));
        // Decoded from the same picture as the file, yet a separate object, so an image loaded
        // later differs from it by pointer even though the pixels match.
        oldImage = UIImage::fromData(pngBytes());
        view->setImage(oldImage);
    }
    void TearDown() override {
        // Drops the requester a test installed, which points at a FakeSession that went away with
        // the test body. The shared-session test installs none and relies on this.
        zov::setImageDataRequester({});
        RunLoop::main().reset();
    }
    std::string fileAddress(const std::string& name) { return URL::fileURL((dir / name).string()).absoluteString(); }

    zov::test::TempDir dir;
    std::shared_ptr<UIImageView> view = std::make_shared<UIImageView>(CGRect(0, 0, 10, 10));
    std::shared_ptr<UIImage> oldImage;
};

TEST_F(ImageViewExtensionsTest, LoadFromReportsEachFailureOnceAndKeepsTheImage) {
    struct Case {
        std::string address;
        std::string line;
    };
    // One row for each step that can fail, in order: parsing the address, reading the data and
    // decoding the image. The space makes "no address" unparsable.
    const Case cases[] = {
        {"", "UIImageView::loadFrom() : Could not encode url string : "},
        {"no address", "UIImageView::loadFrom() : Could not encode url string : no address"},
        {fileAddress("missing.png"), "UIImageView::loadFrom() : Could not encode image data."},
        {fileAddress("notes.txt"), "UIImageView::loadFrom() : Could not assign image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        platform::LineCapture capture;
        zov::loadFrom(view, c.address);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(view->image(), oldImage);
    }
}

TEST_F(ImageViewExtensionsTest, LoadFromSetsAnImageLaterAndSilently) {
    platform::LineCapture capture;
    zov::loadFrom(view, fileAddress("picture.png"));
    EXPECT_EQ(view->image(), oldImage) << "nothing happens before the main queue runs";
    RunLoop::main().runUntilIdle();
    ASSERT_NE(view->image(), oldImage);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), (CGSize{2, 2}));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(ImageViewExtensionsTest, LoadFromDoesNotKeepTheViewAlive) {
    platform::LineCapture capture;
    std::weak_ptr<UIImageView> weak = view;
    zov::loadFrom(view, fileAddress("picture.png"));
    // This was the only owner besides the call itself, so the expired weak pointer shows that the
    // queued work does not hold the view.
    view.reset();
    EXPECT_TRUE(weak.expired());
    RunLoop::main().runUntilIdle();
    // The picture itself is good; the line is printed because there is no view left to take it.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"UIImageView::loadFrom() : Could not assign image."});
}

// A URL session stand-in: answers every request with a prepared answer.
struct FakeSession {
    zov::DataTaskAnswer answer;
    std::mutex mutex;
    std::vector<URLRequest> requests;
    std::atomic<int> answered{0};

    // The returned function keeps a plain pointer to this object, so the session must outlive
    // every use of it.
    zov::DataTaskRequester requester() {
        return [this](const URLRequest& request, std::function<void(zov::DataTaskAnswer)> completion) {
            {
                // Guards the request list, and is released before the completion runs so that the
                // completion is not called under the lock.
                std::lock_guard lock(mutex);
                requests.push_back(request);
            }
            completion(answer);
            // Counted after the completion has returned, so a test that sees the count knows the
            // answer has been handed over.
            ++answered;
        };
    }
};

zov::DataTaskAnswer httpAnswer(int status, std::vector<std::uint8_t> body) {
    URLResponse response;
    response.httpStatusCode = status;
    return {std::move(body), response, std::nullopt};
}

// The status is judged before the body: a 500 keeps the old image even though its body is a good
// picture. With a success status, a body that is no image clears the view, as the 204 and the 200
// page show. The "Fetched" line goes with status 200, whether or not the body decodes, and an
// answer that is not HTTP sets its image silently.
TEST_F(ImageViewExtensionsTest, OnlySuccessfulAnswersChangeTheImage) {
    const std::string page = "<html>Not Found</html>";
    const std::vector<std::uint8_t> text(page.begin(), page.end());
    struct Case {
        const char* what;
        zov::DataTaskAnswer answer;
        std::vector<std::string> lines;
        enum { kept, replaced, cleared } image;
    };
    const Case cases[] = {
        {"200 with an image", httpAnswer(200, pngBytes()), {"Fetched image successfully"}, Case::replaced},
        {"404 with a page", httpAnswer(404, text), {}, Case::kept},
        {"500 with an image", httpAnswer(500, pngBytes()), {}, Case::kept},
        {"204 without a body", httpAnswer(204, {}), {}, Case::cleared},
        {"200 with a page", httpAnswer(200, text), {"Fetched image successfully"}, Case::cleared},
        {"not HTTP", {pngBytes(), URLResponse{}, std::nullopt}, {}, Case::replaced},
        {"failed request",
         {{}, std::nullopt, platform::foundation::Error{"NSURLErrorDomain", -1004, "Could not connect to the server."}},
         {"Could not connect to the server."},
         Case::kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setImage(oldImage);
        // A new session for each row, so the counts below are this row's alone. Installing its
        // requester replaces the one that points at the previous row's session, which is already
        // gone.
        FakeSession session;
        session.answer = c.answer;
        zov::setImageDataRequester(session.requester());
        platform::LineCapture capture;
        zov::getImageFromURLString(view, "https://zovchorus.example/cover.png");
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return session.answered == 1; }, 10.0));
        // The count only says that the completion ran. The change to the view may still be waiting
        // on the main queue.
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(capture.lines(), c.lines);
        switch (c.image) {
            case Case::kept: EXPECT_EQ(view->image(), oldImage); break;
            case Case::replaced:
                EXPECT_NE(view->image(), oldImage);
                EXPECT_TRUE(view->image());
                break;
            case Case::cleared: EXPECT_EQ(view->image(), nullptr); break;
        }
        std::lock_guard lock(session.mutex);
        ASSERT_EQ(session.requests.size(), 1u);
        EXPECT_EQ(session.requests[0].url->absoluteString(), "https://zovchorus.example/cover.png");
        EXPECT_EQ(session.requests[0].timeoutInterval, 60.0);
        EXPECT_EQ(session.requests[0].cachePolicy, URLRequest::CachePolicy::useProtocolCachePolicy);
    }
}

// Unlike loadFrom, which prints a line for an empty address, this call prints nothing and makes no
// request.
TEST_F(ImageViewExtensionsTest, AnAddressThatDoesNotParseIsIgnoredSilently) {
    FakeSession session;
    zov::setImageDataRequester(session.requester());
    platform::LineCapture capture;
    zov::getImageFromURLString(view, "");
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(session.answered, 0);
    EXPECT_EQ(view->image(), oldImage);
}

TEST_F(ImageViewExtensionsTest, ThroughTheSharedSessionAnErrorPageKeepsTheImage) {
    zov::test::LoopbackHTTPServer server;
    const auto png = pngBytes();
    server.route("/cover.png", 200, std::string(png.begin(), png.end()), "image/png");
    platform::LineCapture capture;
    // The session answers in order on one queue: once the second image has
    // arrived, the 404 before it has been handled too.
    zov::getImageFromURLString(view, server.url("/missing.png"));
    // Waits until the first request has reached the server, so the 404 is certain to come before
    // the second request is made.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requestCount() == 1; }, 20.0));
    zov::getImageFromURLString(view, server.url("/cover.png"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return view->image() != oldImage; }, 20.0));
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), (CGSize{2, 2}));
    // A single line, from the second image, so the 404 printed nothing.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Fetched image successfully"});
}

}  // namespace
