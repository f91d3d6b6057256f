<?xml version="1.0" encoding="UTF-8"?>
<!-- The text: object ID and report type, the text sheet's rows, then per
     view its name, picture, legend and marks. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
    xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
    xmlns:xlink="http://www.w3.org/1999/xlink">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:template match="/printout">
    <office:document-content office:version="1.2">
      <office:body>
        <office:text>
          <text:h text:outline-level="1">
            <xsl:value-of select="object-id"/>
          </text:h>
          <text:p>
            <xsl:value-of select="report-type"/>
          </text:p>
          <xsl:for-each select="text-sheet//row">
            <text:p>
              <xsl:value-of select="header"/>
              <xsl:text>: </xsl:text>
              <xsl:for-each select="fields/*">
                <xsl:if test="self::checkbox">
                  <xsl:value-of select="substring('[x] [ ] ', 1 + 4 * (@selected = 'false'), 4)"/>
                </xsl:if>
                <xsl:value-of select="."/>
                <xsl:text> </xsl:text>
              </xsl:for-each>
            </text:p>
          </xsl:for-each>
          <xsl:apply-templates select="view"/>
        </office:text>
      </office:body>
    </office:document-content>
  </xsl:template>
  <xsl:template match="view">
    <text:h text:outline-level="2">
      <xsl:value-of select="view-name"/>
      <xsl:if test="closeup-id">
        <xsl:text>: </xsl:text>
        <xsl:value-of select="closeup-id"/>
      </xsl:if>
    </text:h>
    <text:p>
      <draw:frame text:anchor-type="as-char" svg:width="16cm">
        <xsl:attribute name="svg:height">
          <xsl:value-of
              select="format-number(16 * view-image/view-image-height div view-image/view-image-width, '0.00')"/>
          <xsl:text>cm</xsl:text>
        </xsl:attribute>
        <draw:image xlink:href="Pictures/view{view-image/view-image-id}.png" xlink:type="simple"
            xlink:show="embed" xlink:actuate="onLoad"/>
      </draw:frame>
    </text:p>
    <xsl:for-each select="legend/remark[@presence-level = 3]">
      <text:p>
        <xsl:value-of select="concat(code, ' ', description)"/>
      </text:p>
    </xsl:for-each>
    <xsl:for-each select="mark-details/mark">
      <text:p>
        <xsl:value-of select="id"/>
        <xsl:if test="description">
          <xsl:value-of select="concat(' ', description)"/>
        </xsl:if>
        <xsl:if test="removal-comment">
          <xsl:value-of select="concat(' (', removal-comment, ')')"/>
        </xsl:if>
      </text:p>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
