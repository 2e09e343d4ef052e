-- yazi's previewer for models: zqview --preview at the size of the preview's area, in the
-- 256 colours yazi shows, its output parsed as text with colours.
local M = {}

function M:peek(job)
	local size = string.format("%dx%d", job.area.w, job.area.h)
	local output, err = Command("zqview")
		:arg({ "--preview", "--colours", "256", "--size", size, tostring(job.file.url) })
		:stdout(Command.PIPED)
		:stderr(Command.PIPED)
		:output()
	local text = output and (output.status.success and output.stdout or output.stderr) or tostring(err)
	ya.preview_widget(job, ui.Text.parse(text):area(job.area))
end

function M:seek() end

return M
